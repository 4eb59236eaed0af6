// A stream whose writes collect into a string, so a test can read what an
// exception printed to a file.  It goes through the real stream protocol.
#include "exc_fixture.h"
#include "py/stream.h"

std::string exc_test::written;

namespace {
ql_uint_t capture_write(ql_obj_t, const void *buf, ql_uint_t size, int *) {
    exc_test::written.append((const char *)buf, size);
    return size;
}
const ql_stream_p_t capture_stream_p = {QL_QSTR_protocol_stream, 1, nullptr, capture_write, nullptr};
QL_DEFINE_CONST_OBJ_TYPE(capture_stream_type, QL_QSTR_, QL_TYPE_FLAG_NONE, protocol, &capture_stream_p);
} // namespace

ql_obj_t exc_test::new_capture_stream() {
    return QL_OBJ_FROM_PTR(ql_obj_malloc_helper(sizeof(ql_obj_base_t), &capture_stream_type));
}
