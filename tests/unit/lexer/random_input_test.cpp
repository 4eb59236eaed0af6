// Arbitrary bytes never crash or hang the lexer: every source ends in END
// within a bound on the number of tokens, or raises the one error the lexer
// raises itself.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lexer_fixture.h"
#include "py/nlr.h"

namespace {

class RandomInput : public LexerTest {};

// Fragments that reach the lexer's states: strings of every kind, fields,
// escapes, brackets, indentation, comments and continuations.
const char *const fragments[] = {
    "f'",  "f\"", "rf'", "b'",  "'''", "\"\"\"", "{",  "}",  "{{", "(",   ")",    "[",  "]",   "\\",
    "\\x", "\\u", "\\U", "\\0", "!r",  ":",       "=",  "\n", "\r", "\t",  "    ", "#",  "0x", "1e",
    ".",   "..",  "_",   "j",   "a",   "if x:",   "é", "\xff", "\x00", "\"", "'",  "lambda", "!", "\\N",
};

// Lexes the source to its end; false when it neither ended nor raised
// within the bound.
bool lexes_to_end(const std::string &source) {
    // Injected f-string text is bounded by the source; every token but the
    // injected and indentation ones consumes a character.
    const size_t bound = 8 * source.size() + 16;
    ql_lexer_t *volatile lex = nullptr;
    nlr_buf_t nlr;
    volatile bool ended = false;
    if (nlr_push(&nlr) == 0) {
        lex = ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, source.data(), source.size(), 0);
        for (size_t n = 0; n < bound; n++) {
            if (lex->tok_kind == QL_TOKEN_END) {
                ended = true;
                break;
            }
            EXPECT_LT(lex->tok_kind, QL_TOKEN_NUMBER_OF);
            ql_lexer_to_next(lex);
        }
        nlr_pop();
    } else {
        ended = true; // the name-escape error
    }
    ql_lexer_free(lex);
    return ended;
}

TEST_F(RandomInput, NeverCrashesOrHangs) {
    std::mt19937 rng(20261220);
    for (int round = 0; round < 20000; round++) {
        reset_heap();
        std::string source;
        size_t len = rng() % 64;
        for (size_t i = 0; i < len; i++) {
            if (rng() % 2) {
                source += (char)(rng() % 256);
            } else {
                source += fragments[rng() % std::size(fragments)];
            }
        }
        ASSERT_TRUE(lexes_to_end(source)) << "round " << round;
    }
}

} // namespace
