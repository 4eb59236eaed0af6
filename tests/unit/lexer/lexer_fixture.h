// A fresh heap for each lexer test, and helpers that lex a whole source
// into a compact, comparable form.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/lexer.h"

namespace lexer_test {

struct token_t {
    ql_token_kind_t kind;
    std::string text;
    size_t line;
    size_t column;
};

// The source's tokens up to and including END (at most max_tokens).
std::vector<token_t> lex_tokens(const std::string &source, size_t max_tokens = 1000);

// A token as the tables spell it: operators by their spelling, literals as
// KIND:text (STR:ab, INT:10), the rest by a short name (NL, IND, DED, END,
// INVALID, LONELY, MISMATCH).  Bytes outside printable ASCII as \xHH.
std::string spell(const token_t &tok);
// The spellings joined by blanks.
std::string spell_all(const std::vector<token_t> &tokens);
std::string lex_spelled(const std::string &source);

// A row of a table: a source and its tokens as lex_spelled spells them.
struct case_t {
    const char *source;
    const char *tokens;
};

template <size_t N>
void expect_cases(const case_t (&cases)[N]) {
    for (const case_t &c : cases) {
        EXPECT_EQ(lex_spelled(c.source), c.tokens) << "source: " << c.source;
    }
}

// Runs body under a handler: the exception's "Type: message", or "" when
// nothing was raised.
std::string raised_text(void (*body)(void *), void *arg);

} // namespace lexer_test

class LexerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Forgets everything on the heap (for tests that lex many sources).
    static void reset_heap();
};
