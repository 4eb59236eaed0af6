#include "shared-bindings/util.h"

#include "py/runtime.h"

void raise_deinited_error() {
    ql_raise_ValueError(QL_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

static ql_obj_t ferrule_identity(ql_obj_t self) {
    return self;
}
QL_DEFINE_CONST_FUN_OBJ_1(ferrule_identity_obj, ferrule_identity);

static ql_obj_t default___exit__(size_t, const ql_obj_t *args) {
    ql_obj_t dest[2];
    ql_load_method(args[0], QL_QSTR_deinit, dest);
    ql_call_method_n_kw(0, 0, dest);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(default___exit___obj, 4, 4, default___exit__);
