#include "obj_fixture.h"

#include <cstring>

#include "py/cstack.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/qstr.h"

namespace obj_test {

static void capture_strn(void *data, const char *str, size_t len) {
    static_cast<capture_t *>(data)->text.append(str, len);
}

capture_t::capture_t() : print{this, capture_strn} {}

std::string exc_text(ql_obj_t exc) {
    if (exc == QL_OBJ_VOID) {
        return "";
    }
    return print_to_string(exc, PRINT_EXC);
}

std::string print_to_string(ql_obj_t o, ql_print_kind_t kind) {
    capture_t out;
    ql_obj_print_helper(&out.print, o, kind);
    return out.text;
}

} // namespace obj_test

alignas(16) static uint8_t test_heap[64 * 1024];

void ObjTest::SetUp() {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    // The test body runs in a frame next to this one: the stack top is put
    // a little above.
    ql_stack_set_top((char *)__builtin_frame_address(0) + 4096);
    ql_stack_set_limit(256 * 1024);
    gc_init(test_heap, test_heap + sizeof(test_heap));
    // These tests keep their objects where no collector looks: a full heap
    // must fail the allocation, not free them.
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    qstr_init();
    obj_test::console.clear();
}

void ObjTest::TearDown() {
    EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed";
    EXPECT_EQ(QL_STATE_THREAD(gc_lock_depth), 0);
}
