/*
 * Compiles a source string on a reset runtime and turns the outcome into text that a test can
 * compare. SetUp has to run first, since it clears the state and prepares the heap and the qstr
 * table. The compile functions share run, which parses and compiles under an nlr handler and then
 * prints either the exception with its line or the listing.
 */
#include "compile_fixture.h"

#include <cstring>

#include "py/compile.h"
#include "py/cstack.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mem.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/showbc.h"
#include "py/state.h"

alignas(16) static uint8_t compile_heap[1024 * 1024];

namespace {
// The printer holds a pointer to this object's own text, so a copy would still append to the
// original's string.
struct capture_t {
    std::string text;
    ql_print_t print;
    capture_t()
        : print{&text, [](void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }} {}
};
} // namespace

void CompileTest::SetUp() {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    // The top lies 8 KB above this frame because SetUp returns before the test body runs, and that
    // body's frames may start higher on the stack.
    ql_stack_set_top((char *)__builtin_frame_address(0) + 8192);
    ql_stack_set_limit(256 * 1024);
    gc_init(compile_heap, compile_heap + sizeof(compile_heap));
    QL_STATE_MEM(gc_auto_collect_enabled) = 0; // the tree and scopes are not roots
    qstr_init();
}

void CompileTest::TearDown() { EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed"; }

std::string CompileTest::compile(const std::string &source, bool is_repl) {
    return run(source, is_repl ? QL_PARSE_SINGLE_INPUT : QL_PARSE_FILE_INPUT, true);
}

std::string CompileTest::compile_only(const std::string &source) { return run(source, QL_PARSE_FILE_INPUT, false); }

std::string CompileTest::compile_eval(const std::string &source) { return run(source, QL_PARSE_EVAL_INPUT, true); }

std::string CompileTest::run(const std::string &source, int input_kind, bool list) {
    bool is_repl = input_kind == QL_PARSE_SINGLE_INPUT;
    // Written between nlr_push and a jump back to it: volatile keeps them
    // out of registers the jump restores.
    ql_module_context_t *volatile context = nullptr;
    ql_raw_code_t *volatile rc = nullptr;
    volatile ql_obj_t exc = QL_OBJ_VOID;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str("test.py");
        ql_lexer_t *lex = ql_lexer_new_from_str_len(file, source.data(), source.size(), 0);
        ql_parse_tree_t tree = ql_parse(lex, (ql_parse_input_kind_t)input_kind);
        context = m_new_obj(ql_module_context_t);
        *context = ql_module_context_t{};
        rc = ql_compile_to_raw_code(&tree, file, is_repl, context);
        nlr_pop();
    } else {
        exc = (ql_obj_t)nlr.ret_val;
    }
    last_rc_ = exc == QL_OBJ_VOID ? rc : nullptr;
    capture_t out;
    if (exc != QL_OBJ_VOID) {
        ql_obj_print_helper(&out.print, exc, PRINT_EXC);
        size_t n = 0;
        size_t *values = nullptr;
        ql_obj_exception_get_traceback(exc, &n, &values);
        // An exception without a traceback entry has no line to show, so the "@line" suffix is
        // left off.
        if (n >= 3) {
            out.text += " @" + std::to_string(values[1]);
        }
        return out.text;
    }
    if (list) {
        ql_showbc_print_raw_code(&out.print, rc, context->qstr_table);
    }
    return out.text;
}
