// enumerate(iterable, start=0): pairs (count, item).
//
// The count is kept as an int object so that a start beyond the machine
// word, or a count that grows past it, goes on exactly as in Python.
#include "py/objiter.h"
#include "py/argcheck.h"
#include "py/mem.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"


namespace {

struct enumerate_t {
    ql_obj_base_t base;
    ql_obj_t iter;
    ql_obj_t cur;
};

constexpr ql_arg_t enumerate_args[] = {
    {QL_QSTR_iterable, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
    {QL_QSTR_start, QL_ARG_OBJ, {.u_obj = ql_obj_new_small_int(0)}},
};

ql_obj_t enumerate_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_val_t vals[2];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 2, enumerate_args, vals);
    ql_obj_t start = vals[1].u_obj;
    if (!ql_obj_is_type(start, &ql_type_int) && !ql_obj_is_bool(start)) {
        ql_raise_TypeError_int_conversion(start);
    }
    enumerate_t *self = (enumerate_t *)ql_obj_malloc_helper(sizeof(enumerate_t), type);
    self->iter = ql_getiter(vals[0].u_obj, nullptr);
    self->cur = start;
    return QL_OBJ_FROM_PTR(self);
}

ql_obj_t enumerate_iternext(ql_obj_t self_in) {
    enumerate_t *self = (enumerate_t *)QL_OBJ_TO_PTR(self_in);
    ql_obj_t item = ql_iternext(self->iter);
    if (item == QL_OBJ_EXHAUSTED) {
        return QL_OBJ_EXHAUSTED;
    }
    ql_obj_t pair[2] = {self->cur, item};
    self->cur = ql_binary_op(QL_BINARY_OP_ADD, self->cur, ql_obj_new_small_int(1));
    return ql_obj_new_tuple(2, pair);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_enumerate, QL_QSTR_enumerate, QL_TYPE_FLAG_ITER_NEXT, make_new, enumerate_make_new,
                         iternext, enumerate_iternext);
