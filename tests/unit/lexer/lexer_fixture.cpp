/*
 * Runs the lexer over a whole source and turns its tokens into one line of text that test tables
 * can compare. Tokens are first copied out of the lexer, then each kind is looked up in a spelling
 * table by its offset in the enum, and the spellings are joined by blanks. The fixture wipes the
 * interpreter state and sets up a fresh heap before each test, and afterwards checks that the
 * handler stack is empty.
 */
#include "lexer_fixture.h"

#include <cstring>

#include "py/cstack.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/state.h"

alignas(16) static uint8_t test_heap[256 * 1024];

namespace lexer_test {

std::vector<token_t> lex_tokens(const std::string &source, size_t max_tokens) {
    std::vector<token_t> tokens;
    ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, source.data(), source.size(), 0);
    for (;;) {
        tokens.push_back({lex->tok_kind, std::string(lex->vstr.buf, lex->vstr.len), lex->tok_line, lex->tok_column});
        // The test follows the push, so END itself is in the result, and even a max_tokens of 0
        // gives one token.
        if (lex->tok_kind == QL_TOKEN_END || tokens.size() >= max_tokens) {
            break;
        }
        ql_lexer_to_next(lex);
    }
    ql_lexer_free(lex);
    return tokens;
}

static const char *const kind_names[] = {
    "END", "INVALID", "MISMATCH", "LONELY", "MALFORMED", "NL", "IND", "DED", "NAME", "INT", "FLOAT", "STR", "BYTES", "...",
};

// Indexed by kind minus QL_TOKEN_OP_ASSIGN, so the order must follow the enum. The assertion below
// checks the count but not the order.
static const char *const operator_spellings[] = {
    ":=", "~", "<", ">", "==", "<=", ">=", "!=", "|", "^", "&", "<<", ">>", "+", "-", "*", "@", "//", "/", "%", "**",
    "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=", "//=", "/=", "%=", "**=",
    "(", ")", "[", "]", "{", "}", ",", ":", ".", ";", "=", "->",
};
static_assert(sizeof(operator_spellings) / sizeof(operator_spellings[0]) == QL_TOKEN_NUMBER_OF - QL_TOKEN_OP_ASSIGN);

static const char *const keyword_spellings[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class", "continue",
    "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
    "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
};

static std::string escaped(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        // The blank is escaped too, because spell_all separates tokens with blanks: the string 'a
        // b' becomes STR:a\x20b.
        if (c < 0x20 || c >= 0x7F || c == ' ') {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string spell(const token_t &tok) {
    if (tok.kind >= QL_TOKEN_OP_ASSIGN && tok.kind < QL_TOKEN_NUMBER_OF) {
        return operator_spellings[tok.kind - QL_TOKEN_OP_ASSIGN];
    }
    if (tok.kind >= QL_TOKEN_KW_FALSE && tok.kind <= QL_TOKEN_KW_YIELD) {
        return std::string("KW:") + keyword_spellings[tok.kind - QL_TOKEN_KW_FALSE];
    }
    std::string name = tok.kind < QL_TOKEN_KW_FALSE ? kind_names[tok.kind] : "?";
    if (tok.kind >= QL_TOKEN_NAME && tok.kind <= QL_TOKEN_BYTES) {
        name += ":" + escaped(tok.text);
    }
    return name;
}

std::string spell_all(const std::vector<token_t> &tokens) {
    std::string out;
    for (const token_t &tok : tokens) {
        if (!out.empty()) {
            out += ' ';
        }
        out += spell(tok);
    }
    return out;
}

std::string lex_spelled(const std::string &source) {
    return spell_all(lex_tokens(source));
}

std::string raised_text(void (*body)(void *), void *arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        body(arg);
        nlr_pop();
        return "";
    }
    // Built after the jump has landed, so the raise cannot skip its destructor.
    std::string text;
    ql_print_t print = {&text, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    ql_obj_print_helper(&print, (ql_obj_t)nlr.ret_val, PRINT_EXC);
    return text;
}

} // namespace lexer_test

void LexerTest::reset_heap() {
    // The wipe must come first, since the lines after it store settings that it would erase.
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    // Put above this frame so that callers' frames, at higher addresses on a stack that grows
    // down, also lie below the top.
    ql_stack_set_top((char *)__builtin_frame_address(0) + 8192);
    ql_stack_set_limit(256 * 1024);
    gc_init(test_heap, test_heap + sizeof(test_heap));
    // Lexers here live where no collector looks.
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
}

void LexerTest::SetUp() {
    reset_heap();
}

void LexerTest::TearDown() {
    EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed";
}

// The tests' heap is never collected: nothing here is a root.
void gc_collect() {}
