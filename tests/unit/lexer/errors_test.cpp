// Bad sources and the error token each gives: the kind decides the
// parser's message ("invalid syntax", "unexpected indent", "unindent
// doesn't match any outer indent level") and the position its line.
#include <gtest/gtest.h>

#include "lexer_fixture.h"

namespace {

using lexer_test::lex_tokens;
using lexer_test::spell;

class ErrorTokens : public LexerTest {};

bool is_error(const lexer_test::token_t &tok, size_t index) {
    return tok.kind == QL_TOKEN_INVALID || tok.kind == QL_TOKEN_LONELY_STRING_OPEN ||
           tok.kind == QL_TOKEN_DEDENT_MISMATCH || (index == 0 && tok.kind == QL_TOKEN_INDENT);
}

TEST_F(ErrorTokens, EachBadSourceGivesItsErrorWhereItIs) {
    struct {
        const char *source;
        const char *error;
        size_t line;
        size_t column;
    } cases[] = {
        // unexpected indent: an indented first line
        {"  x = 1\n", "IND", 1, 3},
        {"\t\tx\n", "IND", 1, 17},
        // unindent doesn't match any outer indent level
        {"if x:\n    a\n  b\n", "MISMATCH", 3, 3},
        {"if x:\n\ta\n    b\n", "MISMATCH", 3, 5},
        {"def f():\n  if x:\n      a\n    b\n", "MISMATCH", 4, 5},
        {"if x:\n  a\n\n  # c\n b\n", "MISMATCH", 5, 2},
        // invalid syntax: characters Python has no use for
        {"x = $\n", "INVALID", 1, 5},
        {"a ? b\n", "INVALID", 1, 3},
        {"x = 1 ! 2\n", "INVALID", 1, 7},
        {"a \\ b\n", "INVALID", 1, 3},
        {"x = `y`\n", "INVALID", 1, 5},
        {"x = \x7f\n", "INVALID", 1, 5},
        // invalid syntax: bad escapes and f-string fields
        {"s = '\\x4'\n", "INVALID", 1, 5},
        {"s = '\\u123'\n", "INVALID", 1, 5},
        {"s = '\\U00110000'\n", "INVALID", 1, 5},
        {"s = b'\\777'\n", "INVALID", 1, 5},
        {"s = f'{}'\n", "INVALID", 1, 5},
        {"s = f'{x'\n", "INVALID", 1, 5},
        // invalid syntax: unterminated literals
        {"s = 'abc\n", "LONELY", 1, 5},
        {"s = \"abc\n", "LONELY", 1, 5},
        {"\ns = '''abc\n\n", "LONELY", 2, 5},
        {"s = f'{x\n", "LONELY", 1, 5},
        {"s = 'a' 'b\n", "LONELY", 1, 5},
    };
    for (const auto &c : cases) {
        auto tokens = lex_tokens(c.source);
        size_t i = 0;
        while (i < tokens.size() && !is_error(tokens[i], i)) {
            i++;
        }
        ASSERT_LT(i, tokens.size()) << "no error token in: " << c.source;
        EXPECT_EQ(spell(tokens[i]), c.error) << c.source;
        EXPECT_EQ(tokens[i].line, c.line) << c.source;
        EXPECT_EQ(tokens[i].column, c.column) << c.source;
    }
}

TEST_F(ErrorTokens, GoodSourcesGiveNone) {
    const char *cases[] = {
        "if x:\n    a\nelse:\n    b\n",
        "s = 'a' \\\n    'b'\n",
        "s = f'{a!r:>{w}}' + rb'\\x'\n",
        "x = [\n  1,\n    2,\n]\n",
        "try:\n\tpass\nexcept E as e:\n        raise\n",
    };
    for (const char *source : cases) {
        auto tokens = lex_tokens(source);
        for (size_t i = 0; i < tokens.size(); i++) {
            EXPECT_FALSE(is_error(tokens[i], i)) << source << " token " << i << " " << spell(tokens[i]);
        }
    }
}

} // namespace
