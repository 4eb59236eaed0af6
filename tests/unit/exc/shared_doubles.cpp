// The runtime program's doubles (builtins, calls) and fixture, shared
// rather than copied; shared_core_doubles.cpp brings the object model's.
#include "tests/unit/runtime/doubles.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"
