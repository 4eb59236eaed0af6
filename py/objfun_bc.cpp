// Creating bytecode function objects; calling them is the interpreter's.
#include <string.h>

#include "py/objfun.h"

ql_obj_t ql_obj_new_fun_bc(const ql_obj_t *def_args, const byte *bytecode, const ql_module_context_t *context,
                           const void *const *child_table) {
    size_t n_def_pos = 0;
    const ql_obj_t *def_pos = nullptr;
    ql_obj_t def_kw = QL_OBJ_VOID;
    if (def_args != nullptr) {
        if (def_args[0] != QL_OBJ_VOID) {
            const ql_obj_tuple_t *tuple = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(def_args[0]);
            n_def_pos = tuple->len;
            def_pos = tuple->items;
        }
        def_kw = def_args[1];
    }
    size_t n_extra = n_def_pos + (def_kw != QL_OBJ_VOID);
    ql_obj_fun_bc_t *o =
        (ql_obj_fun_bc_t *)ql_obj_malloc_helper(sizeof(ql_obj_fun_bc_t) + n_extra * sizeof(ql_obj_t), &ql_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    if (n_def_pos > 0) {
        memcpy(o->extra_args, def_pos, n_def_pos * sizeof(ql_obj_t));
    }
    if (def_kw != QL_OBJ_VOID) {
        o->extra_args[n_def_pos] = def_kw;
    }
    return QL_OBJ_FROM_PTR(o);
}
