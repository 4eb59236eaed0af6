// String and bytes literals: prefixes, quotes, escapes, joining, and the
// errors they give.
#include <gtest/gtest.h>

#include "lexer_fixture.h"

namespace {

using lexer_test::lex_spelled;

using lexer_test::case_t;
using lexer_test::expect_cases;

class Strings : public LexerTest {};

// Neighbouring literals of one kind join into one token, across blanks, a continuation or a
// newline inside brackets, while a change between str and bytes starts a new one. A plain newline
// ends the run, so 'a' and 'b' on two lines stay apart. Line endings inside triple quotes arrive
// as a single \x0a.
TEST_F(Strings, QuotesAndPrefixes) {
    const case_t cases[] = {
        {"'a' \"b\"", "STR:ab NL END"},
        {"''", "STR: NL END"},
        {"'''a'b''c'''", "STR:a'b''c NL END"},
        {"\"\"\"a\nb\"\"\"", "STR:a\\x0ab NL END"},
        {"'''''' x", "STR: NAME:x NL END"},
        {"\"it's\" 'say \"hi\"'", "STR:it'ssay\\x20\"hi\" NL END"},
        {"u'x' r'x' b'x' br'x' rb'x'", "STR:xx BYTES:xxx NL END"},
        {"'a' b'b'", "STR:a BYTES:b NL END"},
        {"b'a' 'b' b'c'", "BYTES:a STR:b BYTES:c NL END"},
        {"('a'\n 'b')", "( STR:ab ) NL END"},
        {"'a' \\\n'b'", "STR:ab NL END"},
        {"'a'\n'b'", "STR:a NL STR:b NL END"},
        {"x = 'a' # c\n", "NAME:x = STR:a NL END"},
        {"'\xc3\xa9\xe2\x82\xac'", "STR:\\xc3\\xa9\\xe2\\x82\\xac NL END"},
        {"b'\xff'", "BYTES:\\xff NL END"},
        {"'a\r\nx", "LONELY NL NAME:x NL END"},
        {"'''a\r\nb'''", "STR:a\\x0ab NL END"},
    };
    expect_cases(cases);
}

// Octal escapes take at most three digits: \1012 is \101, an A, followed by a 2, and \08 is a zero
// byte followed by an 8. In a str \400 is code point 256, stored as the UTF-8 bytes c4 80; in
// bytes it exceeds 255 and is INVALID. One bad piece makes the whole joined literal INVALID.
TEST_F(Strings, Escapes) {
    const case_t cases[] = {
        {R"('\\ \' \" \a \b \f \n \r \t \v')",
         "STR:\\\\x20'\\x20\"\\x20\\x07\\x20\\x08\\x20\\x0c\\x20\\x0a\\x20\\x0d\\x20\\x09\\x20\\x0b NL END"},
        {R"('\0 \7 \101 \1012 \08')", "STR:\\x00\\x20\\x07\\x20A\\x20A2\\x20\\x008 NL END"},
        {R"('\x41\x4a\x4A')", "STR:AJJ NL END"},
        {R"('\u00e9\u20AC')", "STR:\\xc3\\xa9\\xe2\\x82\\xac NL END"},
        {R"('\U0001F600\U00000041')", "STR:\\xf0\\x9f\\x98\\x80A NL END"},
        {R"('\400')", "STR:\\xc4\\x80 NL END"},
        {R"(b'\x41\101\0\xff')", "BYTES:AA\\x00\\xff NL END"},
        {R"(b'\u1234')", "BYTES:\\u1234 NL END"},
        {R"(b'\U00012345')", "BYTES:\\U00012345 NL END"},
        {R"(b'\N{DASH}')", "BYTES:\\N{DASH} NL END"},
        {R"('\q \8 \{')", "STR:\\q\\x20\\8\\x20\\{ NL END"},
        {"'a\\\nb'", "STR:ab NL END"},
        {"'''a\\\nb'''", "STR:ab NL END"},
        {R"(r'\n\'' r"\"" r'\\')", "STR:\\n\\'\\\"\\\\ NL END"},
        {"r'a\\\nb'", "STR:a\\\\x0ab NL END"},
        {R"(rb'\x41' br'\\')", "BYTES:\\x41\\\\ NL END"},
        // Bad escapes: the literal is still read to its end.
        {R"('\x4' x)", "INVALID NAME:x NL END"},
        {R"('\xg0')", "INVALID NL END"},
        {R"('\u12' '\U1234567')", "INVALID NL END"},
        {R"(b'\400')", "INVALID NL END"},
        {R"('\U00110000')", "INVALID NL END"},
        {R"('\U0010FFFF')", "STR:\\xf4\\x8f\\xbf\\xbf NL END"},
        {R"('\x4' 'b' 'c')", "INVALID NL END"},
    };
    expect_cases(cases);
}

// A single-quoted literal stops at the line's end, so NL still follows LONELY. A triple-quoted one
// swallows everything up to the end of input, newline included, and END follows directly.
TEST_F(Strings, UnterminatedLiterals) {
    const case_t cases[] = {
        {"'abc", "LONELY NL END"},
        {"'abc\nx", "LONELY NL NAME:x NL END"},
        {"'''abc\n", "LONELY END"},
        {"'''abc''", "LONELY END"},
        {"\"abc'", "LONELY NL END"},
        {"'abc\\", "LONELY END"},
        {"'abc\\'", "LONELY NL END"},
        {"r'abc\\'", "LONELY NL END"},
        {"b'", "LONELY NL END"},
        {"'a' 'b", "LONELY NL END"},
        {"'''a\\", "LONELY END"},
    };
    expect_cases(cases);
}

// Lexes the whole source; nothing with a destructor lives in this frame,
// which the raise leaves by a jump.
void lex_to_end(void *source) {
    const std::string *text = (const std::string *)source;
    // When lexing raises, the free below is skipped and the lexer stays on the test heap until the
    // next reset.
    ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, text->data(), text->size(), 0);
    while (lex->tok_kind != QL_TOKEN_END) {
        ql_lexer_to_next(lex);
    }
    ql_lexer_free(lex);
}

TEST_F(Strings, NameEscapesRaise) {
    std::string source = R"(x = '\N{BULLET}')";
    EXPECT_EQ(lexer_test::raised_text(lex_to_end, &source), "NotImplementedError: unicode name escapes");
    // In raw strings and bytes \N is no escape, and in the last source the first backslash escapes
    // the second, leaving a plain N.
    for (std::string fine : {R"(r'\N{BULLET}')", R"(b'\N{BULLET}')", R"('\\N')"}) {
        EXPECT_EQ(lexer_test::raised_text(lex_to_end, &fine), "") << fine;
    }
}

} // namespace
