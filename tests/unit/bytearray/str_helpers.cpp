// The str tests' helpers.
#include "tests/unit/str/str_fixture.cpp"
