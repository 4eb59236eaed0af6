// Bound methods: a function with the object to pass as its first argument.
// Method calls through the (function, self) lookup need none; they are made
// only when a method is read as a value.
#include "py/runtime.h"

static const ql_obj_bound_meth_t *bound_meth(ql_obj_t o) {
    return (const ql_obj_bound_meth_t *)QL_OBJ_TO_PTR(o);
}

static ql_obj_t bound_meth_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    return ql_call_method_self_n_kw(bound_meth(self)->meth, bound_meth(self)->self, n_args, n_kw, args);
}

static ql_obj_t bound_meth_unary_op(ql_unary_op_t op, ql_obj_t o) {
    if (op != QL_UNARY_OP_HASH) {
        return QL_OBJ_VOID;
    }
    return ql_obj_new_small_int((ql_int_t)(bound_meth(o)->meth ^ bound_meth(o)->self));
}

static ql_obj_t bound_meth_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    if (op != QL_BINARY_OP_EQUAL || !ql_obj_is_exact_type(rhs, &ql_type_bound_meth)) {
        return QL_OBJ_VOID;
    }
    return ql_obj_new_bool(bound_meth(lhs)->meth == bound_meth(rhs)->meth &&
                           bound_meth(lhs)->self == bound_meth(rhs)->self);
}

// Loads are answered by the function; stores and deletes are refused.
static void bound_meth_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    if (dest[0] == QL_OBJ_VOID) {
        ql_load_method_maybe(bound_meth(self)->meth, attr, dest);
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_bound_meth, QL_QSTR_bound_method, QL_TYPE_FLAG_NONE, call, bound_meth_call,
                         unary_op, bound_meth_unary_op, binary_op, bound_meth_binary_op, attr, bound_meth_attr);

ql_obj_t ql_obj_new_bound_meth(ql_obj_t meth, ql_obj_t self) {
    ql_obj_bound_meth_t *o =
        (ql_obj_bound_meth_t *)ql_obj_malloc_helper(sizeof(ql_obj_bound_meth_t), &ql_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return QL_OBJ_FROM_PTR(o);
}
