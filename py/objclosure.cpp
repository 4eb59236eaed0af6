// Closures and the cells they share with the function that made them.
#include <string.h>

#include "py/runtime.h"

QL_DEFINE_CONST_OBJ_TYPE(ql_type_cell, QL_QSTR_, QL_TYPE_FLAG_NONE);

ql_obj_t ql_obj_new_cell(ql_obj_t obj) {
    ql_obj_cell_t *o = (ql_obj_cell_t *)ql_obj_malloc_helper(sizeof(ql_obj_cell_t), &ql_type_cell);
    o->obj = obj;
    return QL_OBJ_FROM_PTR(o);
}

// Calls with up to this many words of cells and arguments use the C stack.
inline constexpr size_t CLOSURE_LOCAL_ARGS = 5;

static ql_obj_t closure_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_closure_t *self = (const ql_obj_closure_t *)QL_OBJ_TO_PTR(self_in);
    size_t n_words = self->n_closed + n_args + 2 * n_kw;
    ql_obj_t local_args[CLOSURE_LOCAL_ARGS];
    ql_obj_t *all_args = n_words <= CLOSURE_LOCAL_ARGS ? local_args : m_new(ql_obj_t, n_words);
    // A few words each: plain loops, no library calls.
    size_t n_closed = self->n_closed;
    for (size_t i = 0; i < n_closed; i++) {
        all_args[i] = self->closed[i];
    }
    for (size_t i = n_closed; i < n_words; i++) {
        all_args[i] = args[i - n_closed];
    }
    ql_obj_t result = ql_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, all_args);
    if (all_args != local_args) {
        m_del(ql_obj_t, all_args, n_words);
    }
    return result;
}

// Loads are answered by the function.  Stores and deletes fail as they do
// on the function itself.
static void closure_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    if (dest[0] == QL_OBJ_VOID) {
        ql_load_method_maybe(((const ql_obj_closure_t *)QL_OBJ_TO_PTR(self))->fun, attr, dest);
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_closure, QL_QSTR_closure, QL_TYPE_FLAG_SELF_BINDING, call, closure_call, attr,
                         closure_attr);

ql_obj_t ql_obj_new_closure(ql_obj_t fun, size_t n_closed, const ql_obj_t *closed) {
    ql_obj_closure_t *o = (ql_obj_closure_t *)ql_obj_malloc_helper(
        sizeof(ql_obj_closure_t) + n_closed * sizeof(ql_obj_t), &ql_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    if (n_closed > 0) {
        memcpy(o->closed, closed, n_closed * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(o);
}
