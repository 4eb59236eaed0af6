// Helpers for the typed-array tests: construction through the types'
// make_new, the bytes a buffer holds, and outcomes as text.
#pragma once

#include <string>

#include "py/objarray.h"
#include "tests/unit/str/str_fixture.h"

namespace bytearray_test {

using str_test::b;
using str_test::call;
using str_test::outcome;
using str_test::repr;
using str_test::s;
using str_test::slice;

inline ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args) {
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.begin());
}
inline ql_obj_t bytearray(const char *text) {
    return make(&ql_type_bytearray, {b(text)});
}
inline ql_obj_t bytearray(const char *data, size_t len) {
    return make(&ql_type_bytearray, {b(data, len)});
}
inline ql_obj_t array(const char *code, ql_obj_t init) {
    return make(&ql_type_array, {s(code), init});
}
inline ql_obj_t view(ql_obj_t o) {
    return make(&ql_type_memoryview, {o});
}
inline ql_obj_t small(ql_int_t n) {
    return ql_obj_new_small_int(n);
}
// The bytes of o's buffer.
inline std::string contents(ql_obj_t o) {
    ql_buffer_info_t info;
    ql_get_buffer_raise(o, &info, QL_BUFFER_READ);
    return std::string((const char *)info.buf, info.len);
}
inline const ql_obj_array_t *record(ql_obj_t o) {
    return (const ql_obj_array_t *)QL_OBJ_TO_PTR(o);
}

} // namespace bytearray_test

class ArrayTest : public RuntimeTest {};
