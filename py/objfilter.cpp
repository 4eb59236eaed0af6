// filter(function, iterable): the items for which function(item) is true,
// or, with None for the function, the items that are true themselves.
#include "py/objiter.h"
#include "py/mem.h"
#include "py/runtime.h"


namespace {

struct filter_t {
    ql_obj_base_t base;
    ql_obj_t fun; // None: test the item itself
    ql_obj_t iter;
};

ql_obj_t filter_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(2, 2, false));
    filter_t *self = (filter_t *)ql_obj_malloc_helper(sizeof(filter_t), type);
    self->fun = args[0];
    self->iter = ql_getiter(args[1], nullptr);
    return QL_OBJ_FROM_PTR(self);
}

ql_obj_t filter_iternext(ql_obj_t self_in) {
    filter_t *self = (filter_t *)QL_OBJ_TO_PTR(self_in);
    for (ql_obj_t item; (item = ql_iternext(self->iter)) != QL_OBJ_EXHAUSTED;) {
        ql_obj_t verdict = self->fun == QL_CONST_NONE ? item : ql_call_function_1(self->fun, item);
        if (ql_obj_is_true(verdict)) {
            return item;
        }
    }
    return QL_OBJ_EXHAUSTED;
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_filter, QL_QSTR_filter, QL_TYPE_FLAG_ITER_NEXT, make_new, filter_make_new,
                         iternext, filter_iternext);
