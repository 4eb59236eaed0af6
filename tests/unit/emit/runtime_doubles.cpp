// See doubles.cpp.
#include "tests/unit/runtime/doubles.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"
