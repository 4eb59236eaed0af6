/*
 * Clears the interpreter state and rebuilds it on one static heap before each test, and turns
 * float output into strings to compare. The print helpers each hand the core a sink that appends
 * every chunk to its own string. In SetUp the clearing must come first, since it would wipe
 * whatever the later steps store.
 */
#include "float_fixture.h"

#include <cstring>

#include "py/cstack.h"
#include "py/formatfloat.h"
#include "py/gc.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/state.h"

namespace float_test {

namespace {
struct capture_t {
    std::string text;
    ql_print_t print;
    capture_t() : print{this, [](void *data, const char *str, size_t len) {
                            static_cast<capture_t *>(data)->text.append(str, len);
                        }} {}
};
} // namespace

std::string format(float f, char fmt, int prec, char sign, size_t buf_size) {
    char buf[128];
    // The filler makes an overrun visible: buf[buf_size] must still be 'X' afterwards, so buf_size
    // has to stay below 128.
    memset(buf, 'X', sizeof(buf));
    int len = ql_format_float(f, buf, buf_size, fmt, prec, sign);
    EXPECT_LT((size_t)len, buf_size);
    EXPECT_EQ(buf[len], '\0');
    EXPECT_EQ(buf[buf_size], 'X') << "wrote past the buffer";
    return std::string(buf, (size_t)len);
}

std::string repr(float f) {
    capture_t out;
    ql_print_float(&out.print, f, 'g', QL_PRINT_FLAG_POINT_ZERO, ' ', 0, QL_FLOAT_PREC_SHORTEST);
    return out.text;
}

std::string print_obj(ql_obj_t o) {
    capture_t out;
    ql_obj_print_helper(&out.print, o, PRINT_REPR);
    return out.text;
}

std::string print_obj_exc(ql_obj_t exc) {
    capture_t out;
    ql_obj_print_helper(&out.print, exc, PRINT_EXC);
    return out.text;
}

float word_value(float f) {
    return ql_obj_float_get(ql_obj_new_float(f));
}

} // namespace float_test

alignas(16) static uint8_t test_heap[64 * 1024];

void FloatTest::SetUp() {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    // The top is put 4096 bytes above this frame because the test body runs from a different frame
    // than SetUp.
    ql_stack_set_top((char *)__builtin_frame_address(0) + 4096);
    ql_stack_set_limit(256 * 1024);
    gc_init(test_heap, test_heap + sizeof(test_heap));
    // Objects live where no collector looks: a full heap must fail instead.
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    qstr_init();
}

void FloatTest::TearDown() {
    EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed";
}
