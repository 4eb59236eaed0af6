// Formatted printing: every directive, the flags, padding and the number
// printers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "obj_fixture.h"
#include "py/print.h"

namespace {

using obj_test::capture_t;

// Even the printer tests need the state that ObjTest sets up: %q looks up interned strings, and
// one integer case creates a big int.
class Print : public ObjTest {};

// Pairs the expected text with a call that writes to the sink it is given and returns the
// printer's count. std::function lets lambdas with and without captures share one table.
struct printf_case {
    const char *expected;
    std::function<int(const ql_print_t *)> call;
};

// Each case's output and its returned count.
void check(const printf_case *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // Each case gets a new sink, so the text compared is that of a single call.
        capture_t out;
        int count = cases[i].call(&out.print);
        EXPECT_EQ(out.text, cases[i].expected) << "case " << i;
        // The count covers everything written, padding included: "%5.2s" of "abc" writes three
        // spaces and "ab" and must return 5.
        EXPECT_EQ(count, (int)out.text.size()) << "case " << i;
    }
}

TEST_F(Print, Directives) {
    // This address is only printed, never followed. It contains letter digits so that %p and %P
    // give different text.
    void *p = (void *)0x1234abcd;
    // Width includes the sign and the 0x prefix, and zeros go after them: "%05d" of -42 is
    // "-0042", and "%012p" leaves ten digits. A format that ends inside a directive prints nothing
    // for it, and an unknown directive prints its letter without taking an argument, so "%z%d"
    // with 1 gives "z1". A negative precision given through * prints no characters, where standard
    // printf would ignore it.
    const printf_case cases[] = {
        {"   ab", [](auto *s) { return ql_printf(s, "%5.2s", "abc"); }},
        {"7   |", [](auto *s) { return ql_printf(s, "%-4d|", 7); }},
        {"+5", [](auto *s) { return ql_printf(s, "%+d", 5); }},
        {" 5", [](auto *s) { return ql_printf(s, "% d", 5); }},
        {"-0042", [](auto *s) { return ql_printf(s, "%05d", -42); }},
        {"  -42", [](auto *s) { return ql_printf(s, "%5d", -42); }},
        {"+0042", [](auto *s) { return ql_printf(s, "%+05d", 42); }},
        {"-2147483648", [](auto *s) { return ql_printf(s, "%d", (ql_int_t)INT32_MIN); }},
        {"4294967295", [](auto *s) { return ql_printf(s, "%u", (ql_uint_t)UINT32_MAX); }},
        {"ff FF 000000ff", [](auto *s) { return ql_printf(s, "%x %X %08x", 255u, 255u, 255u); }},
        {"12", [](auto *s) { return ql_printf(s, "%ld", (ql_int_t)12); }},
        {"__i", [](auto *s) { return ql_printf(s, "%.3q", (qstr)QL_QSTR___init__); }},
        {"__init__  ", [](auto *s) { return ql_printf(s, "%-10q", (qstr)QL_QSTR___init__); }},
        {"%", [](auto *s) { return ql_printf(s, "%%"); }},
        {"abc", [](auto *s) { return ql_printf(s, "abc%"); }},
        {"abc", [](auto *s) { return ql_printf(s, "abc%-5"); }},
        {"z1", [](auto *s) { return ql_printf(s, "%z%d", 1); }},
        {"true false", [](auto *s) { return ql_printf(s, "%b %b", 7, 0); }},
        {"[x]", [](auto *s) { return ql_printf(s, "[%c]", 'x'); }},
        {"ab", [](auto *s) { return ql_printf(s, "%.*s", 2, "abc"); }},
        {"|", [](auto *s) { return ql_printf(s, "%.*s|", -1, "abc"); }},
        {"(null)", [](auto *s) { return ql_printf(s, "%s", (const char *)nullptr); }},
        {"0x1234abcd", [p](auto *s) { return ql_printf(s, "%p", p); }},
        {"0x1234ABCD", [p](auto *s) { return ql_printf(s, "%P", p); }},
        {"0x001234abcd", [p](auto *s) { return ql_printf(s, "%012p", p); }},
        {"1.500000", [](auto *s) { return ql_printf(s, "%f", 1.5); }},
        {"x=2.50 y", [](auto *s) { return ql_printf(s, "x=%.2f y", 2.5); }},
        {"can't convert x to int", [](auto *s) { return ql_cprintf(s, QL_ERROR_TEXT("can't convert %s to int"), "x"); }},
    };
    check(cases, std::size(cases));
}

// The arguments after the text are its length, the flags, the fill character and the width. A fill
// of 0 means a space, and a width shorter than the text cuts nothing. Centring puts the odd space
// on the right, so "ab" in 5 gets one before and two after.
TEST_F(Print, Padding) {
    const unsigned centre = QL_PRINT_FLAG_ALIGN_CENTRE;
    const unsigned left = QL_PRINT_FLAG_ALIGN_LEFT;
    // The separator travels inside the flags. In the cases below a comma groups by three and an
    // underscore by four, and only zero fill is grouped. Filling "1,234" to 8 would start with a
    // comma, so one more zero is written and the result is 9 wide.
    const unsigned comma = ql_print_flag_group(',');
    const unsigned under = ql_print_flag_group('_');
    const printf_case cases[] = {
        {"  ab", [](auto *s) { return ql_print_strn(s, "ab", 2, 0, ' ', 4); }},
        {"ab  ", [=](auto *s) { return ql_print_strn(s, "ab", 2, left, ' ', 4); }},
        {" ab  ", [=](auto *s) { return ql_print_strn(s, "ab", 2, centre, ' ', 5); }},
        {"**ab", [](auto *s) { return ql_print_strn(s, "ab", 2, 0, '*', 4); }},
        {"  ab", [](auto *s) { return ql_print_strn(s, "ab", 2, 0, 0, 4); }},
        {"abc", [](auto *s) { return ql_print_strn(s, "abc", 3, 0, ' ', 2); }},
        // Zeros continue the grouping; a field never starts with a separator.
        {"0,001,234", [=](auto *s) { return ql_print_strn(s, "1,234", 5, comma, '0', 9); }},
        {"0,001,234", [=](auto *s) { return ql_print_strn(s, "1,234", 5, comma, '0', 8); }},
        {"00,012", [=](auto *s) { return ql_print_strn(s, "12", 2, comma, '0', 6); }},
        {"0_00ff", [=](auto *s) { return ql_print_strn(s, "ff", 2, under, '0', 6); }},
        {"0_0000_abcd", [=](auto *s) { return ql_print_strn(s, "abcd", 4, under, '0', 10); }},
        {"  1,234", [=](auto *s) { return ql_print_strn(s, "1,234", 5, comma, ' ', 7); }},
    };
    check(cases, std::size(cases));
    // Padding longer than one 16-character run.
    capture_t out;
    // The 40 zeros take runs of 16, 16 and 8, and the count must add them all up along with the
    // digit.
    EXPECT_EQ(ql_print_strn(&out.print, "7", 1, 0, '0', 41), 41);
    EXPECT_EQ(out.text, std::string(40, '0') + "7");
}

// The arguments after the number are the base, the letter that digits above 9 start from, the
// flags, the fill, the width and the precision. An 'A' also turns the prefix into "0X".
TEST_F(Print, Integers) {
    const unsigned prefix = QL_PRINT_FLAG_BASE_PREFIX;
    const printf_case cases[] = {
        {"255", [](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(255), 10, 'a', 0, ' ', 0, 0); }},
        {"0xff", [=](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(255), 16, 'a', prefix, ' ', 0, 0); }},
        {"0XFF", [=](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(255), 16, 'A', prefix, ' ', 0, 0); }},
        {"-0xff", [=](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(-255), 16, 'a', prefix, ' ', 0, 0); }},
        {"0o17", [=](auto *s) {
             // Octal has two prefixes: "0o" with this extra flag and a bare "0" without it, as the
             // next case shows.
             return ql_print_ql_int(s, ql_obj_new_small_int(15), 8, 'a', prefix | QL_PRINT_FLAG_OCTAL_O, ' ', 0, 0);
         }},
        {"017", [=](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(15), 8, 'a', prefix, ' ', 0, 0); }},
        {"0b101", [=](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(5), 2, 'a', prefix, ' ', 0, 0); }},
        {"+5", [](auto *s) {
             return ql_print_ql_int(s, ql_obj_new_small_int(5), 10, 'a', QL_PRINT_FLAG_PLUS_SIGN, ' ', 0, 0);
         }},
        {" 5", [](auto *s) {
             return ql_print_ql_int(s, ql_obj_new_small_int(5), 10, 'a', QL_PRINT_FLAG_BLANK_SIGN, ' ', 0, 0);
         }},
        {"-5", [](auto *s) {
             // The plus flag affects only numbers that are not negative, so -5 keeps its single
             // minus sign.
             return ql_print_ql_int(s, ql_obj_new_small_int(-5), 10, 'a', QL_PRINT_FLAG_PLUS_SIGN, ' ', 0, 0);
         }},
        {"   -42", [](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(-42), 10, 'a', 0, ' ', 6, 0); }},
        {"-00042", [](auto *s) {
             return ql_print_ql_int(s, ql_obj_new_small_int(-42), 10, 'a', QL_PRINT_FLAG_ZEROS_AFTER_SIGN, '0', 6, 0);
         }},
        {"0x00ff", [=](auto *s) {
             // Zeros go after the prefix as well as the sign: "0x" takes two of the six places and
             // "00ff" the other four.
             return ql_print_ql_int(s, ql_obj_new_small_int(255), 16, 'a', prefix | QL_PRINT_FLAG_ZEROS_AFTER_SIGN,
                                    '0', 6, 0);
         }},
        // A precision zero-pads the digits; the field aligns within width.
        {"   00042", [](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(42), 10, 'a', 0, ' ', 8, 5); }},
        {"00042   ", [](auto *s) {
             // The precision is applied first, making 42 into "00042", and the field then adds
             // three spaces to reach 8. A minus sign is not counted in the precision but is
             // counted in the width.
             return ql_print_ql_int(s, ql_obj_new_small_int(42), 10, 'a', QL_PRINT_FLAG_ALIGN_LEFT, ' ', 8, 5);
         }},
        {"  -00042", [](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(-42), 10, 'a', 0, ' ', 8, 5); }},
        // With zero fill the precision only widens the field.
        {"0000042", [](auto *s) { return ql_print_ql_int(s, ql_obj_new_small_int(42), 10, 'a', 0, '0', 3, 7); }},
        {"1,234,567", [](auto *s) {
             return ql_print_ql_int(s, ql_obj_new_small_int(1234567), 10, 'a', ql_print_flag_group(','), ' ', 0, 0);
         }},
        {"0,001,234", [](auto *s) {
             // The digits are grouped before filling, so "1,234" grows to "0,001,234", which is
             // exactly 9 wide.
             return ql_print_ql_int(s, ql_obj_new_small_int(1234), 10, 'a', ql_print_flag_group(','), '0', 9, 0);
         }},
        {"1", [](auto *s) { return ql_print_ql_int(s, QL_CONST_TRUE, 10, 'a', 0, ' ', 0, 0); }},
        // Longer than the 16-byte stack buffer.
        {"0b1000000000000000000000000000000", [=](auto *s) {
             // 2^30 is the first value too large for a small int, so it has to be a big int. It
             // needs 31 binary digits, 33 characters with the prefix.
             return ql_print_ql_int(s, obj_test::new_bigint(1ll << 30), 2, 'a', prefix, ' ', 0, 0);
         }},
    };
    check(cases, std::size(cases));
}

// A precision of -1 leaves the number of digits to the printer. The point-zero flag adds ".0" only
// where the text would otherwise look like an integer: 1.0 gets it, but 1.5, 1e+10, inf and nan do
// not. The percent flag appends the sign without scaling, so 50 gives "50.0%".
TEST_F(Print, Floats) {
    const printf_case cases[] = {
        {"1.0", [](auto *s) { return ql_print_float(s, 1.0f, 'g', QL_PRINT_FLAG_POINT_ZERO, ' ', 0, -1); }},
        {"1.5", [](auto *s) { return ql_print_float(s, 1.5f, 'g', QL_PRINT_FLAG_POINT_ZERO, ' ', 0, -1); }},
        {"1e+10", [](auto *s) { return ql_print_float(s, 1e10f, 'g', QL_PRINT_FLAG_POINT_ZERO, ' ', 0, -1); }},
        {"inf", [](auto *s) { return ql_print_float(s, INFINITY, 'g', QL_PRINT_FLAG_POINT_ZERO, ' ', 0, -1); }},
        {"nan", [](auto *s) { return ql_print_float(s, NAN, 'g', QL_PRINT_FLAG_POINT_ZERO, ' ', 0, -1); }},
        {"50.0%", [](auto *s) { return ql_print_float(s, 50.0f, 'f', QL_PRINT_FLAG_PERCENT, ' ', 0, 1); }},
        {"+2.5", [](auto *s) { return ql_print_float(s, 2.5f, 'g', QL_PRINT_FLAG_PLUS_SIGN, ' ', 0, -1); }},
        {"-001.5", [](auto *s) {
             // The minus sign, two zeros and "1.5" make up the width of 6.
             return ql_print_float(s, -1.5f, 'g', QL_PRINT_FLAG_ZEROS_AFTER_SIGN, '0', 6, -1);
         }},
        {"  -1.5", [](auto *s) { return ql_print_float(s, -1.5f, 'g', 0, ' ', 6, -1); }},
    };
    check(cases, std::size(cases));
}

// The console sink receives what the plat sink is given.
TEST_F(Print, PlatSinkWritesToTheConsole) {
    EXPECT_EQ(ql_printf(&ql_plat_print, "n=%d", 3), 3);
    // An exact match works because SetUp clears the console text before each test.
    EXPECT_EQ(obj_test::console, "n=3");
}

} // namespace
