// The str tests' runtime doubles and fixture, on which bytes is real.
#include "tests/unit/str/str_doubles.cpp"
