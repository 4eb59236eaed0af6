// The emitter tests' stand-ins for the runtime parts that land later.
#include "tests/unit/emit/doubles.cpp"

// The interpreter's wrapper types, until it lands.
extern const ql_obj_type_t ql_type_gen_wrap __attribute__((weak));
extern const ql_obj_type_t ql_type_coro_wrap __attribute__((weak));
QL_DEFINE_CONST_OBJ_TYPE(ql_type_gen_wrap, QL_QSTR_, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_coro_wrap, QL_QSTR_, QL_TYPE_FLAG_NONE);
