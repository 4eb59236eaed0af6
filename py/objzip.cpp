// zip(*iterables): tuples of one item from every iterable, ending with the
// shortest; with no iterables it is empty at once.
#include "py/objiter.h"
#include "py/mem.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"


namespace {

// One block holds the header and the iterators behind it; n_iters is fixed when the object is
// made.
struct zip_t {
    ql_obj_base_t base;
    size_t n_iters;
    ql_obj_t iters[];
};

ql_obj_t zip_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, QL_OBJ_FUN_ARGS_MAX, false));
    zip_t *self = (zip_t *)ql_obj_malloc_helper(sizeof(zip_t) + n_args * sizeof(ql_obj_t), type);
    self->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        // No iterator buffer is lent, since the iterators must outlive this call.
        self->iters[i] = ql_getiter(args[i], nullptr);
    }
    return QL_OBJ_FROM_PTR(self);
}

ql_obj_t zip_iternext(ql_obj_t self_in) {
    zip_t *self = (zip_t *)QL_OBJ_TO_PTR(self_in);
    // Without this test the loop below would run zero times and yield empty tuples without end.
    if (self->n_iters == 0) {
        return QL_OBJ_EXHAUSTED;
    }
    ql_obj_t tuple = ql_obj_new_tuple(self->n_iters, nullptr);
    ql_obj_t *items;
    size_t len;
    ql_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < len; i++) {
        ql_obj_t item = ql_iternext(self->iters[i]);
        if (item == QL_OBJ_EXHAUSTED) {
            // Items already taken in this round are dropped with the tuple: for zip([1, 2], [5])
            // the second call takes 2 from the first list before the other one ends.
            ql_obj_tuple_del(tuple);
            return QL_OBJ_EXHAUSTED;
        }
        items[i] = item;
    }
    return tuple;
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_zip, QL_QSTR_zip, QL_TYPE_FLAG_ITER_NEXT, make_new, zip_make_new, iternext,
                         zip_iternext);
