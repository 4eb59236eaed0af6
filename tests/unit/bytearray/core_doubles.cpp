// The object model's doubles of the str tests.
#include "tests/unit/str/core_doubles.cpp"
