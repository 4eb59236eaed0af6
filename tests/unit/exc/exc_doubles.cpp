// Stand-ins for the strings and streams modules, which arrive later: a str
// from a vstr, and a stream type whose writes collect into a string.  Weak,
// so the real ones win once linked.
#include <cstring>

#include "exc_fixture.h"
#include "py/runtime_raise.h"
#include "py/vstr.h"

#define WEAK __attribute__((weak))

std::string exc_test::written;

WEAK ql_obj_t ql_obj_new_str_from_vstr(vstr_t *vstr) {
    return runtime_test::str(std::string(vstr->buf, vstr->len).c_str());
}

namespace {
QL_DEFINE_CONST_OBJ_TYPE(capture_stream_type, QL_QSTR_, QL_TYPE_FLAG_NONE);
} // namespace

ql_obj_t exc_test::new_capture_stream() {
    return QL_OBJ_FROM_PTR(ql_obj_malloc_helper(sizeof(ql_obj_base_t), &capture_stream_type));
}

struct ql_stream_p_t;
WEAK const ql_stream_p_t *ql_get_stream_raise(ql_obj_t self, int flags) {
    (void)flags;
    if (!ql_obj_is_obj(self) || ql_obj_get_type(self) != &capture_stream_type) {
        ql_raise_msg_str(&ql_type_OSError, "stream operation not supported");
    }
    return nullptr;
}

WEAK void ql_stream_write_adaptor(void *self, const char *buf, size_t len) {
    (void)self;
    exc_test::written.append(buf, len);
}
