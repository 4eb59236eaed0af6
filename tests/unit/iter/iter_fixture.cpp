/*
 * Drives runtime objects through the general call and iteration entry points, so tests see what a
 * script would.
 */
#include "iter_fixture.h"

#include <vector>

namespace iter_test {

ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args) {
    return ql_call_function_n_kw(QL_OBJ_FROM_PTR(type), args.size(), 0, args.begin());
}

std::string drained(ql_obj_t o) {
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    ql_obj_t iter = ql_getiter(o, nullptr);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        ql_obj_list_append(list, item);
    }
    return classes_test::repr(list);
}

ql_obj_t call_method(ql_obj_t o, qstr name, std::initializer_list<ql_obj_t> args) {
    // The loaded method takes the first two entries, which leaves room for at most six arguments.
    ql_obj_t call[8];
    ql_load_method(o, name, call);
    size_t n = 0;
    for (ql_obj_t a : args) {
        call[2 + n++] = a;
    }
    return ql_call_method_n_kw(n, 0, call);
}

} // namespace iter_test
