// The runtime program's stand-ins for the types and modules it does not
// link: the sequence types (strong) and the runtime's other services (weak).
// The object model's weak doubles come in through core_doubles.cpp.
#include "tests/support/sequence_doubles.cpp"
#include "tests/support/runtime_service_doubles.cpp"
