// See doubles.cpp.
#include "tests/unit/emit/runtime_doubles.cpp"
