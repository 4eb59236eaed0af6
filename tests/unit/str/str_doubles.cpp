// The runtime tests' stand-ins for the modules they do not link, and
// their fixture, shared rather than copied.
#include "tests/unit/runtime/doubles.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"

// The operator dispatch these tests go through is the runtime's own, not
// the object model's small-int stand-in: naming its table links it in.
extern const void *const str_test_link_runtime_ops;
const void *const str_test_link_runtime_ops = ql_binary_op_method_name;
