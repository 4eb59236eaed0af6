// Weak stand-ins for runtime services that dicts and sets use but whose
// owners have not landed yet (iteration, tuples, calls, the native
// function types).  The real definitions take over as they are
// linked in; these do just what the tests need.

#include "map_fixture.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

#define WEAK __attribute__((weak))

extern const ql_obj_type_t ql_type_fun_builtin_1 WEAK;
extern const ql_obj_type_t ql_type_fun_builtin_2 WEAK;
extern const ql_obj_type_t ql_type_fun_builtin_3 WEAK;
extern const ql_obj_type_t ql_type_fun_builtin_var WEAK;
extern const ql_obj_type_t ql_type_classmethod WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_1, QL_QSTR_, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_2, QL_QSTR_, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_3, QL_QSTR_, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_var, QL_QSTR_, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_classmethod, QL_QSTR_, QL_TYPE_FLAG_NONE);

WEAK ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    ql_obj_tuple_t *t = (ql_obj_tuple_t *)m_malloc(sizeof(ql_obj_tuple_t) + n * sizeof(ql_obj_t));
    t->base.type = &ql_type_tuple;
    t->len = n;
    // No items: null slots for the caller to fill.
    for (size_t i = 0; i < n; ++i) {
        t->items[i] = items != nullptr ? items[i] : QL_OBJ_VOID;
    }
    return QL_OBJ_FROM_PTR(t);
}

namespace {

// Tuples (and the test lists, which are tuples too) iterate by index.
struct tuple_it_t {
    ql_obj_base_t base;
    const ql_obj_tuple_t *tuple;
    size_t cur;
};

ql_obj_t tuple_it_iternext(ql_obj_t self) {
    tuple_it_t *it = (tuple_it_t *)QL_OBJ_TO_PTR(self);
    return it->cur < it->tuple->len ? it->tuple->items[it->cur++] : QL_OBJ_EXHAUSTED;
}
QL_DEFINE_CONST_OBJ_TYPE(tuple_it_type, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, tuple_it_iternext);

} // namespace

WEAK ql_obj_t ql_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (iter_buf == nullptr) {
        iter_buf = m_new_obj(ql_obj_iter_buf_t);
    }
    if (type == &ql_type_tuple) {
        tuple_it_t *it = (tuple_it_t *)iter_buf;
        it->base.type = &tuple_it_type;
        it->tuple = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(o);
        it->cur = 0;
        return QL_OBJ_FROM_PTR(it);
    }
    if (type->flags & QL_TYPE_FLAG_ITER_NEXT) {
        return o;
    }
    if (!QL_OBJ_TYPE_HAS_SLOT(type, iter)) {
        ql_raise_TypeError(QL_ERROR_TEXT("object not iterable"));
    }
    return QL_OBJ_TYPE_GET_SLOT(type, iter)(o, iter_buf);
}

WEAK ql_obj_t ql_iternext(ql_obj_t iter) {
    return ql_type_get_iternext(ql_obj_get_type(iter))(iter);
}

WEAK ql_obj_t ql_call_function_0(ql_obj_t fun) {
    const ql_obj_type_t *type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(fun);
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, 0, 0, nullptr);
}
