/*
 * Wraps the runtime's call functions for tests and supplies a minimal object whose bytes the
 * bindings reach through the buffer protocol. A test builds an argument with buffer(), passes it
 * through call_method() or call(), and reads the result with contents(), which works because the
 * callee writes straight into the object's storage.
 */
#include "bindings_fixture.h"

#include <cstring>

#include "py/mem.h"
#include "py/qstr.h"

namespace data_test {

ql_obj_t member(const ql_obj_dict_t &globals, qstr name) {
    ql_map_elem_t *elem =
        ql_map_lookup(const_cast<ql_map_t *>(&globals.map), ql_obj_new_qstr(name), QL_MAP_LOOKUP);
    EXPECT_NE(elem, nullptr) << qstr_str(name);
    // A missing name is reported as a failure, and None stands in so that no null pointer is read.
    return elem != nullptr ? elem->value : QL_CONST_NONE;
}

ql_obj_t call_fun(ql_obj_t fun, size_t n_args, const ql_obj_t *args) {
    return ql_call_function_n_kw(fun, n_args, 0, args);
}

ql_obj_t call_method(ql_obj_t self, qstr name, std::initializer_list<ql_obj_t> args) {
    // The first two slots are for ql_load_method, the rest for up to four arguments.
    ql_obj_t all[2 + 4];
    EXPECT_LE(args.size(), 4u);
    ql_load_method(self, name, all);
    std::copy(args.begin(), args.end(), all + 2);
    return ql_call_method_n_kw(args.size(), 0, all);
}

namespace {

struct byte_buffer_t {
    ql_obj_base_t base;
    size_t len;
    uint8_t bytes[];
};

int byte_buffer_get(ql_obj_t self, ql_buffer_info_t *info, ql_uint_t) {
    byte_buffer_t *b = (byte_buffer_t *)QL_OBJ_TO_PTR(self);
    info->buf = b->bytes;
    info->len = b->len;
    info->typecode = 'B';
    return 0;
}

QL_DEFINE_CONST_OBJ_TYPE(byte_buffer_type, QL_QSTR_bytearray, QL_TYPE_FLAG_NONE, buffer, byte_buffer_get);

} // namespace

ql_obj_t buffer(const std::vector<uint8_t> &bytes) {
    byte_buffer_t *b = (byte_buffer_t *)ql_obj_malloc_helper(sizeof(byte_buffer_t) + bytes.size(), &byte_buffer_type);
    b->len = bytes.size();
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!bytes.empty()) {
        memcpy(b->bytes, bytes.data(), bytes.size());
    }
    return QL_OBJ_FROM_PTR(b);
}

std::vector<uint8_t> contents(ql_obj_t buffer) {
    byte_buffer_t *b = (byte_buffer_t *)QL_OBJ_TO_PTR(buffer);
    return std::vector<uint8_t>(b->bytes, b->bytes + b->len);
}

} // namespace data_test
