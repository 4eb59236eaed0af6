// The runtime program's stand-ins for the modules it does not link (weak);
// the object model's weak doubles come in through core_doubles.cpp.
#include "tests/support/runtime_service_doubles.cpp"
