// The runtime tests' stand-ins for types that land later (tuples, strings,
// ...), shared rather than copied; their other half is runtime_doubles.cpp.
#include "tests/unit/runtime/core_doubles.cpp"
