// Sources and the tokens they lex to: layout, names, numbers, operators,
// and the positions tokens carry.
#include <gtest/gtest.h>

#include "lexer_fixture.h"
#include "py/state.h"

namespace {

using lexer_test::lex_spelled;
using lexer_test::lex_tokens;
using lexer_test::spell;

using lexer_test::case_t;
using lexer_test::expect_cases;

class Tokens : public LexerTest {};

// A tab moves to the next multiple of eight, so a tab, two blanks and a tab, and eight blanks all
// give the same level. Blank and comment lines add no NL of their own between statements.
// Returning to a width that was never opened, such as 1 after 0 and 2, gives MISMATCH where NL
// would stand, then DED. A stray closing bracket must not stop later lines from ending with NL.
TEST_F(Tokens, LinesAndIndentation) {
    const case_t cases[] = {
        {"", "NL END"},
        {"x = 1", "NAME:x = INT:1 NL END"},
        {"x = 1\n", "NAME:x = INT:1 NL END"},
        {"x\r\ny\r\n", "NAME:x NL NAME:y NL END"},
        {"x\ry\r", "NAME:x NL NAME:y NL END"},
        {"x\r\r\ny", "NAME:x NL NAME:y NL END"},
        {"\n\n# only a comment\n   \n", "NL END"},
        {"a # trailing\nb", "NAME:a NL NAME:b NL END"},
        {"if x:\n  a\nb\n", "KW:if NAME:x : NL IND NAME:a NL DED NAME:b NL END"},
        {"if x:\n  a\n b\n", "KW:if NAME:x : NL IND NAME:a MISMATCH DED NAME:b NL END"},
        {"if x:\n if y:\n  a\n", "KW:if NAME:x : NL IND KW:if NAME:y : NL IND NAME:a NL DED DED END"},
        {"if x:\n    a\n\n    # c\n\n    b\n", "KW:if NAME:x : NL IND NAME:a NL NAME:b NL DED END"},
        {"if x:\n\ta\n        b\n", "KW:if NAME:x : NL IND NAME:a NL NAME:b NL DED END"},
        {"if x:\n  \ta\n        b\n", "KW:if NAME:x : NL IND NAME:a NL NAME:b NL DED END"},
        {"a\n  b\n", "NAME:a NL IND NAME:b NL DED END"},
        {"  x\n", "IND NL END"},
        {"  \nx\n", "NL NAME:x NL END"},
        {"f(1,\n  2)\n", "NAME:f ( INT:1 , INT:2 ) NL END"},
        {"[\n]\n{\n}\n", "[ ] NL { } NL END"},
        {"x = 1 + \\\n    2\n", "NAME:x = INT:1 + INT:2 NL END"},
        {"x\\\n", "NAME:x END"},
        {"a)\nb\n", "NAME:a ) NL NAME:b NL END"},
        {"a\x0c\x0b b\n", "NAME:a NAME:b NL END"},
    };
    expect_cases(cases);
}

// Prefixes are lower case, so U'x' is a name followed by a string, and ub or bu is no prefix
// either. Bytes from 0x80 up count as name characters. The literal with \x01 is split in two
// because C++ would otherwise read the b as another hex digit.
TEST_F(Tokens, NamesAndKeywords) {
    const case_t cases[] = {
        {"False None True and as assert async await break class continue def del elif else except finally for from "
         "global if import in is lambda nonlocal not or pass raise return try while with yield",
         "KW:False KW:None KW:True KW:and KW:as KW:assert KW:async KW:await KW:break KW:class KW:continue KW:def "
         "KW:del KW:elif KW:else KW:except KW:finally KW:for KW:from KW:global KW:if KW:import KW:in KW:is "
         "KW:lambda KW:nonlocal KW:not KW:or KW:pass KW:raise KW:return KW:try KW:while KW:with KW:yield NL END"},
        {"false none ifx iff i yield_ _ __ _x1 A1 ZZZ zzz", "NAME:false NAME:none NAME:ifx NAME:iff NAME:i "
                                                           "NAME:yield_ NAME:_ NAME:__ NAME:_x1 NAME:A1 NAME:ZZZ "
                                                           "NAME:zzz NL END"},
        {"\xc3\xa9t\xc3\xa9 = x\xe2\x82\xac", "NAME:\\xc3\\xa9t\\xc3\\xa9 = NAME:x\\xe2\\x82\\xac NL END"},
        {"U'x' B'x' R'x' F'x'", "NAME:U STR:x NAME:B STR:x NAME:R STR:x NAME:F STR:x NL END"},
        {"ub'x' bu'x'", "NAME:ub STR:x NAME:bu STR:x NL END"},
        {"$ ? `", "INVALID INVALID INVALID NL END"},
        {"a\x01" "b", "NAME:a INVALID NAME:b NL END"},
    };
    expect_cases(cases);
}

TEST_F(Tokens, DebugFollowsTheOptimisationLevel) {
    EXPECT_EQ(lex_spelled("__debug__"), "KW:True NL END");
    // The first check relies on the level being zero after SetUp. The change needs no undoing,
    // since the next test's SetUp wipes the state again.
    QL_STATE_VM(ql_optimise_value) = 1;
    EXPECT_EQ(lex_spelled("__debug__ __debug"), "KW:False NAME:__debug NL END");
}

// Underscores are dropped, so 1_000 gives 1000, and the exponent letter is lowered, while 0XFF and
// 1J keep their case. A sign belongs to the number only after an exponent: 1e-5 is one token, but
// the e in 0x1e is a hex digit, so 0x1e+1 is three.
TEST_F(Tokens, Numbers) {
    const case_t cases[] = {
        {"0 7 123 1_000 1_0_0", "INT:0 INT:7 INT:123 INT:1000 INT:100 NL END"},
        {"0x1e 0XFF 0o17 0O7 0b1010 0B1 0x_ff_ff", "INT:0x1e INT:0XFF INT:0o17 INT:0O7 INT:0b1010 INT:0B1 "
                                                 "INT:0xffff NL END"},
        {"1E5 1e5 1e-5 1E+5 2.5e10", "FLOAT:1e5 FLOAT:1e5 FLOAT:1e-5 FLOAT:1e+5 FLOAT:2.5e10 NL END"},
        {"1. .5 1.5 1_0.5_0", "FLOAT:1. FLOAT:.5 FLOAT:1.5 FLOAT:10.50 NL END"},
        {"1j 1J 2.5j 1e3j", "FLOAT:1j FLOAT:1J FLOAT:2.5j FLOAT:1e3j NL END"},
        {"0x1e+1", "INT:0x1e + INT:1 NL END"},
        // Malformed literals are collected whole; number parsing rejects them.
        {"1abc 0b102 12.3.4", "INT:1abc INT:0b102 FLOAT:12.3.4 NL END"},
        {"1 .real", "INT:1 . NAME:real NL END"},
        {"x.5", "NAME:x FLOAT:.5 NL END"},
        {"1\xc3\xa9", "INT:1 NAME:\\xc3\\xa9 NL END"},
    };
    expect_cases(cases);
}

// Two dots have no token of their own, so a..b gives two single dots, while four dots give an
// ellipsis and one dot. Likewise <<== is <<= followed by =.
TEST_F(Tokens, OperatorsTakeTheLongestSpelling) {
    const case_t cases[] = {
        {"< << <<= <= > >> >>= >=", "< << <<= <= > >> >>= >= NL END"},
        {"= == != ! :=", "= == != INVALID := NL END"},
        {"+ += - -= -> * *= ** **= / /= // //= % %= @ @=", "+ += - -= -> * *= ** **= / /= // //= % %= @ @= NL END"},
        {"| |= ^ ^= & &= ~", "| |= ^ ^= & &= ~ NL END"},
        {"( ) [ ] { } , : ; .", "( ) [ ] { } , : ; . NL END"},
        {"a...b a..b a....b", "NAME:a ... NAME:b NAME:a . . NAME:b NAME:a ... . NAME:b NL END"},
        {"<<==", "<<= = NL END"},
        {"a->b", "NAME:a -> NAME:b NL END"},
        {"x:=1", "NAME:x := INT:1 NL END"},
        {"a!b", "NAME:a INVALID NAME:b NL END"},
    };
    expect_cases(cases);
}

TEST_F(Tokens, Positions) {
    struct {
        const char *source;
        size_t index; // of the token
        size_t line;
        size_t column;
    } cases[] = {
        {"x = 1", 0, 1, 1},
        {"x = 1", 2, 1, 5},
        {"x = 1", 3, 1, 6}, // NEWLINE at the end of the line
        {"a\n\n  # c\nb", 2, 4, 1},
        {"a\r\nb", 2, 2, 1},
        {"a\rb", 2, 2, 1},
        {"\tx", 0, 1, 9},
        {"  \tx", 0, 1, 9},
        {"\t\tx", 0, 1, 17},
        {"x\ty", 1, 1, 9},
        {"f(\n\n  y)", 2, 3, 3},
        {"s = '''a\nb'''\nz", 4, 3, 1},
        {"if x:\n  y\n", 4, 2, 3},  // INDENT where the line's first token is
        {"if x:\n  y\nz", 7, 3, 1}, // DEDENT likewise
        {"\xc3\xa9 = 1", 1, 1, 4},  // columns count bytes
    };
    for (const auto &c : cases) {
        auto tokens = lex_tokens(c.source);
        // Stops the test before the indexing below could run past the tokens.
        ASSERT_LT(c.index, tokens.size()) << c.source;
        EXPECT_EQ(tokens[c.index].line, c.line) << c.source << " token " << c.index;
        EXPECT_EQ(tokens[c.index].column, c.column) << c.source << " token " << c.index;
    }
}

TEST_F(Tokens, DeepIndentationGrowsTheStack) {
    std::string source;
    std::string expected;
    for (int depth = 0; depth < 40; depth++) {
        source += std::string(depth, ' ') + "if x:\n";
        expected += std::string(depth ? "IND " : "") + "KW:if NAME:x : NL ";
    }
    source += std::string(40, ' ') + "pass\n";
    expected += "IND KW:pass NL";
    for (int depth = 0; depth < 40; depth++) {
        expected += " DED";
    }
    EXPECT_EQ(lex_spelled(source), expected + " END");
}

TEST_F(Tokens, IndentationBeyondTheRecordableWidthIsAnError) {
    std::string source = "if x:\n" + std::string(70000, ' ') + "y\n";
    auto tokens = lex_tokens(source);
    ASSERT_GE(tokens.size(), 4u);
    // The first three tokens are if, x and the colon, so index 3 is where NL would stand; the
    // error replaces it.
    EXPECT_EQ(spell(tokens[3]), "INVALID");
}

} // namespace
