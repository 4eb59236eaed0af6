// map(function, *iterables): function applied to one item of every
// iterable at a time, ending with the shortest.
#include "py/objiter.h"
#include "py/mem.h"
#include "py/objfun.h"
#include "py/runtime.h"


namespace {

// The struct ends in a flexible array: map_make_new allocates room for n_iters iterators behind
// the fixed fields, so n_iters must not change afterwards.
struct map_t {
    ql_obj_base_t base;
    size_t n_iters;
    ql_obj_t fun;
    ql_obj_t iters[];
};

ql_obj_t map_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // At least two arguments are required, so n_iters is never zero: map(f, a, b) gives 2.
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(2, QL_OBJ_FUN_ARGS_MAX, false));
    size_t n_iters = n_args - 1;
    map_t *self = (map_t *)ql_obj_malloc_helper(sizeof(map_t) + n_iters * sizeof(ql_obj_t), type);
    self->n_iters = n_iters;
    self->fun = args[0];
    for (size_t i = 0; i < n_iters; i++) {
        // The null buffer makes a getiter such as range's allocate on the heap, because the
        // iterator must outlive this call.
        self->iters[i] = ql_getiter(args[i + 1], nullptr);
    }
    return QL_OBJ_FROM_PTR(self);
}

// Example: map(f, [1, 2], [10]) first calls f(1, 10); the next step takes 2, finds the second list
// finished and ends without calling f.
ql_obj_t map_iternext(ql_obj_t self_in) {
    map_t *self = (map_t *)QL_OBJ_TO_PTR(self_in);
    ql_obj_t *values = m_new(ql_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        ql_obj_t item = ql_iternext(self->iters[i]);
        if (item == QL_OBJ_EXHAUSTED) {
            // Items already taken from the iterators before this one are lost.
            m_del(ql_obj_t, values, self->n_iters);
            return QL_OBJ_EXHAUSTED;
        }
        values[i] = item;
    }
    ql_obj_t result = ql_call_function_n_kw(self->fun, self->n_iters, 0, values);
    m_del(ql_obj_t, values, self->n_iters);
    return result;
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_map, QL_QSTR_map, QL_TYPE_FLAG_ITER_NEXT, make_new, map_make_new, iternext,
                         map_iternext);
