// Function objects from raw code.  Apart from the rest of the glue so that
// programs that only compile or load code need not link the interpreter's
// generator types.
#include "py/emitglue.h"
#include "py/objfun.h"

ql_obj_t ql_make_function_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                         const ql_obj_t *def_args) {
    ql_obj_t fun = ql_obj_new_fun_bc(def_args, rc->fun_data, context, (const void *const *)rc->children);
    ql_obj_base_t *base = (ql_obj_base_t *)QL_OBJ_TO_PTR(fun);
    if (rc->is_async) {
        base->type = &ql_type_coro_wrap;
    } else if (rc->is_generator) {
        base->type = &ql_type_gen_wrap;
    }
    return fun;
}

ql_obj_t ql_make_closure_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                        size_t n_closed_over, const ql_obj_t *args) {
    bool has_defaults = (n_closed_over & 0x100) != 0;
    ql_obj_t fun = ql_make_function_from_proto_fun(rc, context, has_defaults ? args : nullptr);
    return ql_obj_new_closure(fun, n_closed_over & 0xFF, has_defaults ? args + 2 : args);
}
