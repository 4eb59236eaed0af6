// F-strings: the literal keeps the replacement fields' "{", conversions and
// format specifications; the expressions come back as ".format(...)".
#include <gtest/gtest.h>

#include "lexer_fixture.h"

namespace {

using lexer_test::lex_spelled;
using lexer_test::lex_tokens;

using lexer_test::case_t;
using lexer_test::expect_cases;

class FStrings : public LexerTest {};

TEST_F(FStrings, FieldsBecomeFormatArguments) {
    // Each expression is fed back in parentheses of its own with a comma after it, so the call's
    // arguments stay separate. A field with = also copies its source text, spaces included, into
    // the literal. Doubled braces stay doubled and the call is added even without fields, since
    // format is what reduces them to single ones.
    const case_t cases[] = {
        {"f'{x}'", "STR:{} . NAME:format ( ( NAME:x ) , ) NL END"},
        {"f'a{x}b{y+1}c'", "STR:a{}b{}c . NAME:format ( ( NAME:x ) , ( NAME:y + INT:1 ) , ) NL END"},
        {"f'{x!r:>4}'", "STR:{!r:>4} . NAME:format ( ( NAME:x ) , ) NL END"},
        {"f'{x!s}{y!r}'", "STR:{!s}{!r} . NAME:format ( ( NAME:x ) , ( NAME:y ) , ) NL END"},
        {"f'{a!=b}'", "STR:{} . NAME:format ( ( NAME:a != NAME:b ) , ) NL END"},
        {"f'{a=}'", "STR:a={} . NAME:format ( ( NAME:a ) , ) NL END"},
        {"f'{a = }'", "STR:a\\x20=\\x20{} . NAME:format ( ( NAME:a ) , ) NL END"},
        {"f'{a=!r:5}'", "STR:a={!r:5} . NAME:format ( ( NAME:a ) , ) NL END"},
        {"f'{a==b}'", "STR:{} . NAME:format ( ( NAME:a == NAME:b ) , ) NL END"},
        {"f'{{x}}'", "STR:{{x}} . NAME:format ( ) NL END"},
        {"f'{{{x}}}'", "STR:{{{}}} . NAME:format ( ( NAME:x ) , ) NL END"},
        {"f'plain'", "STR:plain . NAME:format ( ) NL END"},
        {"f'{x:{w}.{p}f}'", "STR:{:{}.{}f} . NAME:format ( ( NAME:x ) , ( NAME:w ) , ( NAME:p ) , ) NL END"},
        {"rf'\\d{x}' fr'{y}\\n'", "STR:\\d{}{}\\n . NAME:format ( ( NAME:x ) , ( NAME:y ) , ) NL END"},
        {"f'\\t{x}\\x41'", "STR:\\x09{}A . NAME:format ( ( NAME:x ) , ) NL END"},
        {"f'\\{x}'", "STR:\\{} . NAME:format ( ( NAME:x ) , ) NL END"},
        {"f'''{x\n+ y}'''", "STR:{} . NAME:format ( ( NAME:x + NAME:y ) , ) NL END"},
    };
    expect_cases(cases);
}

TEST_F(FStrings, FieldsWithNestedBracketsQuotesAndLambdas) {
    // A colon, exclamation mark or closing brace ends the expression only outside brackets and
    // quotes, so the slice in x[1:2] is not taken for a format specification. The dict case starts
    // with a space because two opening braces in a row would be an escaped brace. Where = copies
    // an expression holding a brace, that brace is doubled so that format prints it once.
    const case_t cases[] = {
        {"f'{x[1:2]}'", "STR:{} . NAME:format ( ( NAME:x [ INT:1 : INT:2 ] ) , ) NL END"},
        {"f'{f(a, b=2)}'", "STR:{} . NAME:format ( ( NAME:f ( NAME:a , NAME:b = INT:2 ) ) , ) NL END"},
        {"f'{(lambda v: v*2)(3)}'",
         "STR:{} . NAME:format ( ( ( KW:lambda NAME:v : NAME:v * INT:2 ) ( INT:3 ) ) , ) NL END"},
        {"f'{(a:=1)}'", "STR:{} . NAME:format ( ( ( NAME:a := INT:1 ) ) , ) NL END"},
        {"f'{ {1: 2}[1] }'", "STR:{} . NAME:format ( ( { INT:1 : INT:2 } [ INT:1 ] ) , ) NL END"},
        {"f\"{d['a:b']}\"", "STR:{} . NAME:format ( ( NAME:d [ STR:a:b ] ) , ) NL END"},
        {"f\"{d['}']}\"", "STR:{} . NAME:format ( ( NAME:d [ STR:} ] ) , ) NL END"},
        {"f'{d[\"{\"]!r}'", "STR:{!r} . NAME:format ( ( NAME:d [ STR:{ ] ) , ) NL END"},
        {"f'{\"!r}\"}'", "STR:{} . NAME:format ( ( STR:!r} ) , ) NL END"},
        {"f'{\"a\\\"b:\"}'", "STR:{} . NAME:format ( ( STR:a\"b: ) , ) NL END"},
        {"f'''{\"a'b\"}'''", "STR:{} . NAME:format ( ( STR:a'b ) , ) NL END"},
        {"f'''{\"\"\"a:b\"\"\"}'''", "STR:{} . NAME:format ( ( STR:a:b ) , ) NL END"},
        // The enclosing literal's own quotes end it, even inside a field.
        {"f'''{'''a'''}'''", "INVALID . NAME:format ( ( ) NAME:a STR:} END"},
        {"f\"{d['{']=}\"", "STR:d['{{']={} . NAME:format ( ( NAME:d [ STR:{ ] ) , ) NL END"},
    };
    expect_cases(cases);
}

TEST_F(FStrings, JoinedLiteralsShareOneCall) {
    // One f-string among joined parts sends the whole literal through format, so braces in its
    // plain neighbours are doubled, even one written as \x7b. With no f-string in the group, {a}
    // is left alone. An operator, a bytes literal or a line end outside brackets closes the group,
    // and the next f-string gets a call of its own.
    const case_t cases[] = {
        {"f'{x}' f'{y}'", "STR:{}{} . NAME:format ( ( NAME:x ) , ( NAME:y ) , ) NL END"},
        // The braces of plain parts stand for themselves.
        {"'{a}' f'{x}' '}{'", "STR:{{a}}{}}}{{ . NAME:format ( ( NAME:x ) , ) NL END"},
        {"'\\x7b' f'{x}'", "STR:{{{} . NAME:format ( ( NAME:x ) , ) NL END"},
        {"'{a}' 'b'", "STR:{a}b NL END"},
        {"f'{a}' + f'{b}'", "STR:{} . NAME:format ( ( NAME:a ) , ) + STR:{} . NAME:format ( ( NAME:b ) , ) NL END"},
        {"f'{a}' b'x'", "STR:{} . NAME:format ( ( NAME:a ) , ) BYTES:x NL END"},
        {"(f'{a}'\n f'{b}')", "( STR:{}{} . NAME:format ( ( NAME:a ) , ( NAME:b ) , ) ) NL END"},
        {"f'{a}'\nf'{b}'", "STR:{} . NAME:format ( ( NAME:a ) , ) NL STR:{} . NAME:format ( ( NAME:b ) , ) NL END"},
    };
    expect_cases(cases);
}

TEST_F(FStrings, MalformedFields) {
    const case_t cases[] = {
        // Empty fields would format the empty tuple.
        {"f'{}'", "INVALID"},
        {"f'{ }'", "INVALID"},
        {"f'{=}'", "INVALID"},
        // The literal ends inside the field.
        {"f'{x'", "INVALID"},
        {"f'''{x'''", "INVALID"},
        {"f'{x#}'", "INVALID"},
        // An f-string inside a field is not supported.
        {"f'{f\"{x}\"}'", "STR:{} . NAME:format ( ( INVALID"},
        // Unterminated, at every point of a field.
        {"f'{", "LONELY"},
        {"f'{x", "LONELY"},
        {"f'{x!r", "LONELY"},
        {"f'{x:>", "LONELY"},
        {"f'{d[\"a", "LONELY"},
        {"f'''{x\n", "LONELY"},
        {"f'''{\"\"\"abc", "LONELY"},
        {"f'''{\"a\\", "LONELY"},
    };
    for (const case_t &c : cases) {
        std::string spelled = lex_spelled(c.source);
        // Only the start of the token list is compared, so a case fixes the error and what
        // precedes it but leaves open how lexing goes on afterwards.
        EXPECT_EQ(spelled.substr(0, strlen(c.tokens)), c.tokens) << "source: " << c.source << " gave " << spelled;
    }
}

TEST_F(FStrings, InjectedTokensTakeThePositionAfterTheLiteral) {
    auto tokens = lex_tokens("f'''{a\n}'''  + f'{b}'\nx\n");
    // STR . format ( ( a ) , ) + STR . format ( ( b ) , ) NL x
    ASSERT_GE(tokens.size(), 21u);
    // The literal keeps the position where it starts, although it ends on the next line.
    EXPECT_EQ(tokens[0].line, 1u);
    EXPECT_EQ(tokens[0].column, 1u);
    for (size_t i = 1; i <= 8; i++) {
        EXPECT_EQ(tokens[i].line, 2u) << i;
        EXPECT_EQ(tokens[i].column, 7u) << i;
    }
    EXPECT_EQ(lexer_test::spell(tokens[9]), "+");
    EXPECT_EQ(tokens[9].column, 7u);
    // Entries 10 to 18 are the second literal and its call, and 19 is the line end. The name after
    // it is back at its own place in the source, so injected text does not shift later positions.
    EXPECT_EQ(lexer_test::spell(tokens[20]), "NAME:x");
    EXPECT_EQ(tokens[20].line, 3u);
    EXPECT_EQ(tokens[20].column, 1u);
}

} // namespace

namespace {

TEST_F(FStrings, ANulByteInAFieldDoesNotCutTheArguments) {
    // The end of the fed-back text is a mark of its own, not a 0 byte.
    std::string source("f'{x\0y}' + z", 12);
    // The 0 byte becomes an invalid token between x and y; y, the closing parentheses and the
    // source after the literal must still follow.
    EXPECT_EQ(lex_spelled(source), "STR:{} . NAME:format ( ( NAME:x INVALID NAME:y ) , ) + NAME:z NL END");
}

} // namespace
