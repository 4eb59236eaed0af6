// Integer text: prefixes, bases, white space, '_', signs, the switch to a
// big integer, and the errors.
#include <cstring>

#include "int_fixture.h"
#include "py/lexer.h"
#include "py/parsenum.h"

using namespace int_test;

namespace {

// One row is one call. Values are compared in base 16 with prefix and sign, so a negative five is
// written "-0x5", whatever base the text was in.
struct parse_case_t {
    const char *text;
    int base;
    const char *expected; // the value in hex, or the error
};

// The rows around 1073741823 and -1073741824 cross both ends of the small range. Sixteen z digits
// in base 36 are 36^16 - 1, an 83-bit value, which takes the parser well past a machine word.
// Error rows quote the base that was passed in, so base 0 is reported as 0 and not as the base a
// prefix selected.
const parse_case_t parse_cases[] = {
    {"0x1f", 16, "0x1f"},
    {"0x1f", 0, "0x1f"},
    {"0X1F", 0, "0x1f"},
    {"0b1", 16, "0xb1"}, // a prefix of another base is digits
    {"-0b101", 0, "-0x5"},
    {"+0o17", 0, "0xf"},
    {"0O17", 8, "0xf"},
    {"0x_ff", 0, "0xff"},
    {"00", 0, "0x0"},
    {"0_0", 0, "0x0"},
    {"0", 0, "0x0"},
    {" 1_000 ", 10, "0x3e8"},
    {"\t\n42\r\n", 0, "0x2a"},
    {"z", 36, "0x23"},
    {"Z", 36, "0x23"},
    {"-0", 10, "0x0"},
    {"1073741823", 10, "0x3fffffff"},
    {"1073741824", 10, "0x40000000"},
    {"-1073741824", 10, "-0x40000000"},
    {"-1073741825", 10, "-0x40000001"},
    {"1_000_000_000_000_000", 10, "0x38d7ea4c68000"},
    {"  -123456789012345678901234567890  ", 0, "-0x18ee90ff6c373e0ee4e3f0ad2"},
    {"zzzzzzzzzzzzzzzz", 36, "0x6954fe21e3e80ffffffff"},
    {"010", 0, "ValueError: invalid syntax for integer with base 0"},
    {"0x", 16, "ValueError: invalid syntax for integer with base 16"},
    {"", 10, "ValueError: invalid syntax for integer with base 10"},
    {"   ", 10, "ValueError: invalid syntax for integer with base 10"},
    {"-", 10, "ValueError: invalid syntax for integer with base 10"},
    {"_", 10, "ValueError: invalid syntax for integer with base 10"},
    {"12a", 10, "ValueError: invalid syntax for integer with base 10"},
    {"1 2", 10, "ValueError: invalid syntax for integer with base 10"},
    {"2", 2, "ValueError: invalid syntax for integer with base 2"},
    {"--1", 10, "ValueError: invalid syntax for integer with base 10"},
    {"123456789012345678901234567890x", 10, "ValueError: invalid syntax for integer with base 10"},
    {"1", 1, "ValueError: base must be 2-36"},
    {"1", 37, "ValueError: base must be 2-36"},
    {"1", -1, "ValueError: base must be 2-36"},
};

} // namespace

TEST_F(IntTest, ParsesIntegerText) {
    for (const parse_case_t &c : parse_cases) {
        std::string got;
        // Parsing and printing both run under the handler; if either raises, got is still empty
        // and takes the error text instead.
        ql_obj_t exc = raised([&] { got = text(ql_parse_num_integer(c.text, strlen(c.text), c.base, nullptr), 16); });
        if (exc != QL_OBJ_VOID) {
            got = exc_text(exc);
        }
        EXPECT_EQ(got, c.expected) << '"' << c.text << "\" base " << c.base;
    }
}

TEST_F(IntTest, ParsedValuesInTheSmallRangeAreSmallInts) {
    // The range is not symmetric: -2^30 is still a small int, while +2^30 is the first value above
    // it.
    EXPECT_TRUE(ql_obj_is_small_int(num("-1073741824")));
    EXPECT_FALSE(ql_obj_is_small_int(num("1073741824")));
    // Leading zeros push the digit count up, not the value.
    EXPECT_EQ(num("0x0000000000000000000000001"), ql_obj_new_small_int(1));
}

TEST_F(IntTest, TextIsReadOnlyUpToItsLength) {
    const char text_with_more[] = "12345";
    // Five digits are there but the length says 3, so the parser must stop by count and not at the
    // terminator.
    ql_obj_t o = ql_parse_num_integer(text_with_more, 3, 10, nullptr);
    EXPECT_EQ(o, ql_obj_new_small_int(123));
}

TEST_F(IntTest, SourceLiteralErrorsAreSyntaxErrorsAtTheLexer) {
    ql_lexer_t lex = {};
    lex.source_name = QL_QSTR__lt_module_gt_;
    lex.tok_line = 7;
    // Passing a lexer turns the ValueError into a SyntaxError and adds a traceback entry with the
    // lexer's file and token line, here 7. "09" fails because base 0 does not accept a leading
    // zero before another digit.
    ql_obj_t exc = raised([&] { ql_parse_num_integer("09", 2, 0, &lex); });
    EXPECT_EQ(exc_text(exc), "SyntaxError: invalid syntax for integer with base 0");
    EXPECT_EQ(seen.file, (qstr)QL_QSTR__lt_module_gt_);
    EXPECT_EQ(seen.line, 7u);
    // A good literal leaves no traceback.
    seen = {};
    EXPECT_EQ(ql_parse_num_integer("0b11", 4, 0, &lex), ql_obj_new_small_int(3));
    EXPECT_EQ(seen.calls, 0);
}

// The return value is the number of prefix characters, and the base is updated in place. A prefix
// is consumed when the base is 0 or already matches it; "0o7" with base 16 is left alone. "07"
// with base 0 yields base 1, where 0 is the one digit, which agrees with the table above: "00"
// parses and "010" fails.
TEST_F(IntTest, ParsesThePrefixOnly) {
    struct {
        const char *text;
        int base_in;
        size_t consumed;
        int base_out;
    } cases[] = {
        {"0x10", 0, 2, 16}, {"0B1", 2, 2, 2}, {"0o7", 16, 0, 16}, {"07", 0, 0, 1},
        {"7", 0, 0, 10},    {"0", 0, 0, 10},  {"0x", 8, 0, 8},
    };
    for (const auto &c : cases) {
        int base = c.base_in;
        EXPECT_EQ(ql_parse_num_base(c.text, strlen(c.text), &base), c.consumed) << c.text;
        EXPECT_EQ(base, c.base_out) << c.text;
    }
}
