/*
 * Gives each integer test a zeroed interpreter state and an empty heap, and turns integers and
 * exceptions into std::string so that tests can compare plain text. SetUp rebuilds everything
 * before a test body runs, so an object made in one test must not be kept for the next. TearDown
 * then checks that no exception handler is still on the chain.
 */
#include "int_fixture.h"

#include <cstring>

#include "py/cstack.h"
#include "py/gc.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/state.h"

namespace int_test {

seen_t seen;

static void capture_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

std::string exc_text(ql_obj_t exc) {
    if (exc == QL_OBJ_VOID) {
        return "";
    }
    std::string out;
    ql_print_t print = {&out, capture_strn};
    ql_obj_print_helper(&print, exc, PRINT_EXC);
    return out;
}

ql_obj_t num(const char *text) {
    return ql_parse_num_integer(text, strlen(text), 0, nullptr);
}

std::string text(ql_obj_t o, int base) {
    static const char *const prefixes[17] = {nullptr, nullptr, "0b", nullptr, nullptr, nullptr, nullptr, nullptr,
                                             "0o",    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             "0x"};
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t len;
    // The buffer goes in by address, so the formatter can swap in a heap block when 16 bytes are
    // too few. The text is copied out before that block is freed.
    char *str = ql_obj_int_formatted(&buf, &buf_size, &len, o, base, base <= 16 ? prefixes[base] : nullptr, 'a', 0);
    std::string result(str, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
    return result;
}

alignas(16) static uint8_t test_heap[4 * 1024 * 1024];

void reset_interpreter() {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    // Test bodies run after this function has returned, in frames that may lie above this one, so
    // the top is set 4 KiB higher.
    ql_stack_set_top((char *)__builtin_frame_address(0) + 4096);
    ql_stack_set_limit(256 * 1024);
    gc_init(test_heap, test_heap + sizeof(test_heap));
    // Objects held by the tests are where no collector looks: a full heap
    // fails the allocation instead of freeing them.
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    qstr_init();
    seen = {};
}

} // namespace int_test

void IntTest::SetUp() {
    int_test::reset_interpreter();
}

void IntTest::TearDown() {
    EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed";
}
