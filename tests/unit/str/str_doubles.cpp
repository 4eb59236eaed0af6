// The runtime tests' stand-ins for the modules they do not link, and
// their fixture, shared rather than copied.
#include "tests/unit/runtime/doubles.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"

