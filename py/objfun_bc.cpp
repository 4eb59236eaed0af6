// Bytecode function objects: their type and creation.  Calling them is
// the interpreter's (ql_obj_fun_bc_call).
#include <string.h>

#include "py/objfun.h"
#include "py/print.h"

static void fun_bc_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    (void)kind;
    ql_printf(print, "<function %q at %p>", ql_obj_fun_get_name(o), QL_OBJ_TO_PTR(o));
}

// Answers __name__ and __globals__; stores and deletes are refused.
static void fun_bc_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    // dest[0] is null for a load. Otherwise the request is a store or a delete, and leaving dest
    // untouched reports that it was not done.
    if (dest[0] != QL_OBJ_VOID) {
        return;
    }
    if (attr == QL_QSTR___name__) {
        dest[0] = ql_obj_new_qstr(ql_obj_fun_get_name(self));
    } else if (attr == QL_QSTR___globals__) {
        dest[0] = QL_OBJ_FROM_PTR(((const ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(self))->context->globals);
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_bc, QL_QSTR_function, QL_TYPE_FLAG_SELF_BINDING, call, ql_obj_fun_bc_call,
                         print, fun_bc_print, attr, fun_bc_attr);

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
    // A keyword-default dict takes one slot after the positional defaults: two defaults and a dict
    // give n_extra 3, with the dict in extra_args[2]. The record has no field for this count, so
    // readers must know it from elsewhere.
    size_t n_extra = n_def_pos + (def_kw != QL_OBJ_VOID);
    ql_obj_fun_bc_t *o =
        (ql_obj_fun_bc_t *)ql_obj_malloc_helper(sizeof(ql_obj_fun_bc_t) + n_extra * sizeof(ql_obj_t), &ql_type_fun_bc);
    // These three are kept as pointers and must outlive the function, while the positional
    // defaults are copied out of their tuple.
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    // def_pos is still null when no defaults tuple was given, so the copy is skipped then.
    if (n_def_pos > 0) {
        memcpy(o->extra_args, def_pos, n_def_pos * sizeof(ql_obj_t));
    }
    if (def_kw != QL_OBJ_VOID) {
        o->extra_args[n_def_pos] = def_kw;
    }
    return QL_OBJ_FROM_PTR(o);
}
