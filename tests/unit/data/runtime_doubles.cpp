// Shared with the runtime tests rather than copied.
#include "tests/unit/runtime/doubles.cpp"
