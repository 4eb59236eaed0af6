#include "builtins_fixture.h"

#include <cstring>
#include <string>

#include "py/cstack.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/state.h"
#include "py/vstr.h"

static std::string console_text;

// The console sink: collected for the tests to read.
void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    console_text.append(str, len);
}

namespace builtins_test {

ql_obj_t str(const char *text) {
    return ql_obj_new_str(text, strlen(text));
}
ql_obj_t tuple(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_tuple(items.size(), items.begin());
}
ql_obj_t list(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_list(items.size(), items.begin());
}

ql_obj_t call(qstr name, std::initializer_list<ql_obj_t> args, kwargs_t kwargs) {
    ql_obj_t words[16];
    size_t n = 0;
    for (ql_obj_t a : args) {
        words[n++] = a;
    }
    for (const auto &kw : kwargs) {
        words[n++] = ql_obj_new_qstr(kw.first);
        words[n++] = kw.second;
    }
    return ql_call_function_n_kw(ql_load_global(name), args.size(), kwargs.size(), words);
}

static std::string printed(ql_obj_t o, ql_print_kind_t kind) {
    vstr_t vstr;
    ql_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ql_obj_print_helper(&print, o, kind);
    std::string text(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return text;
}

std::string repr(ql_obj_t o) {
    return printed(o, PRINT_REPR);
}

std::string raised(qstr name, std::initializer_list<ql_obj_t> args, kwargs_t kwargs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        call(name, args, kwargs);
        nlr_pop();
        return "";
    }
    return printed((ql_obj_t)nlr.ret_val, PRINT_EXC);
}

std::string take_console() {
    std::string text = console_text;
    console_text.clear();
    return text;
}

} // namespace builtins_test

alignas(16) static uint8_t test_heap[256 * 1024];
static uint64_t test_pystack[512];

void BuiltinsTest::SetUp() {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    ql_stack_set_top((char *)__builtin_frame_address(0) + 4096);
    ql_stack_set_limit(256 * 1024);
    gc_init(test_heap, test_heap + sizeof(test_heap));
    // Objects of a test live where no collector looks.
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    ql_pystack_init(test_pystack, test_pystack + sizeof(test_pystack) / sizeof(test_pystack[0]));
    ql_init();
    console_text.clear();
}

void BuiltinsTest::TearDown() {
    EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed";
}

// The rest of the console the linked modules use (getpass reads a line):
// written text is collected as above, and there is nothing to read.
void ql_hal_stdout_tx_strn(const char *str, size_t len) {
    console_text.append(str, len);
}
int ql_hal_stdin_rx_chr() {
    return 4; // Ctrl-D: the end of the input
}
// sys.stdin asks whether input is waiting: the Ctrl-D above always is, and
// output always goes.
uintptr_t ql_hal_stdio_poll(uintptr_t flags) {
    return flags;
}
