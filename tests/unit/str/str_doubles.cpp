// The runtime tests' stand-ins for tuples, lists and the type type, and
// their fixture, shared rather than copied; plus a slice type, since the
// sequence types have not landed yet.
#include "tests/unit/runtime/doubles.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"

#include "py/objstr_seq.h"

extern const ql_obj_type_t ql_type_slice WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_slice, QL_QSTR_slice, QL_TYPE_FLAG_NONE);

// The operator dispatch these tests go through is the runtime's own, not
// the object model's small-int stand-in: naming its table links it in.
extern const void *const str_test_link_runtime_ops;
const void *const str_test_link_runtime_ops = ql_binary_op_method_name;
