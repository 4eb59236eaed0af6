// The runtime tests' stand-ins for tuples, lists and the type type, their
// fixture and the str helpers, shared rather than copied.
#include "tests/unit/runtime/doubles.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"
#include "tests/unit/str/str_fixture.cpp"

extern const void *const stream_test_link_runtime_ops;
const void *const stream_test_link_runtime_ops = ql_binary_op_method_name;
