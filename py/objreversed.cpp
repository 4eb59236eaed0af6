// reversed(seq): the items of a sequence from its end, read through its
// subscription; an object's own __reversed__ takes precedence.
#include "py/objiter.h"
#include "py/mem.h"
#include "py/runtime.h"


namespace {

struct reversed_t {
    ql_obj_base_t base;
    ql_obj_t seq;
    ql_uint_t remaining; // items still to produce; the next is seq[remaining - 1]
};

ql_obj_t reversed_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 1, false));
    ql_obj_t seq = args[0];
    ql_obj_t method[2];
    ql_load_method_maybe(seq, QL_QSTR___reversed__, method);
    if (method[0] != QL_OBJ_VOID) {
        return ql_call_method_n_kw(0, 0, method);
    }
    reversed_t *self = (reversed_t *)ql_obj_malloc_helper(sizeof(reversed_t), type);
    self->seq = seq;
    self->remaining = (ql_uint_t)ql_obj_get_int(ql_obj_len(seq));
    return QL_OBJ_FROM_PTR(self);
}

ql_obj_t reversed_iternext(ql_obj_t self_in) {
    reversed_t *self = (reversed_t *)QL_OBJ_TO_PTR(self_in);
    if (self->remaining == 0) {
        return QL_OBJ_EXHAUSTED;
    }
    self->remaining--;
    return ql_obj_subscr(self->seq, ql_obj_new_int((ql_int_t)self->remaining), QL_OBJ_SIGNAL);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_reversed, QL_QSTR_reversed, QL_TYPE_FLAG_ITER_NEXT, make_new, reversed_make_new,
                         iternext, reversed_iternext);
