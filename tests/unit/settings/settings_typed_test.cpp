// The typed readers: integers, floats, booleans and Python values, and the
// reports on the console.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "settings_fixture.h"

namespace settings_test {
namespace {

// value_text is what follows "N = " in the file. In rows that expect an error, value is only a
// filler that the test does not read.
struct IntCase {
    const char *value_text;
    settings_err_t err;
    int32_t value;
};

// The base follows the prefix: "0x1F" is 31, "010" is octal 8, and "09" fails because 9 is no
// octal digit. Numbers out of range are clamped and still succeed, so 2147483648 reads as
// INT32_MAX. Quoted numbers are refused.
const IntCase int_cases[] = {
    {"12 # comment", SETTINGS_OK, 12},
    {"0x1F", SETTINGS_OK, 31},
    {"0X1f", SETTINGS_OK, 31},
    {"010", SETTINGS_OK, 8},
    {"-42", SETTINGS_OK, -42},
    {"+7", SETTINGS_OK, 7},
    {"0", SETTINGS_OK, 0},
    {"2147483647", SETTINGS_OK, INT32_MAX},
    {"2147483648", SETTINGS_OK, INT32_MAX},
    {"-99999999999", SETTINGS_OK, INT32_MIN},
    {"12\v\f", SETTINGS_OK, 12},
    {"12abc", SETTINGS_ERR_BAD_VALUE, 0},
    {"12 3", SETTINGS_ERR_BAD_VALUE, 0},
    {"0x", SETTINGS_ERR_BAD_VALUE, 0},
    {"09", SETTINGS_ERR_BAD_VALUE, 0},
    {"abc", SETTINGS_ERR_BAD_VALUE, 0},
    {"-", SETTINGS_ERR_BAD_VALUE, 0},
    {"\"12\"", SETTINGS_ERR_BAD_VALUE, 0},
    {"123456789012345", SETTINGS_OK, INT32_MAX},   // 15 characters and the NUL fit
    {"1234567890123456", SETTINGS_ERR_LENGTH, 0},  // 16 do not
};

TEST_F(SettingsFile, IntegerReaderTable) {
    for (const IntCase &c : int_cases) {
        SCOPED_TRACE(c.value_text);
        write_settings(std::string("N = ") + c.value_text + "\n");
        // No successful row expects -1, so finding it afterwards proves that the reader did not
        // write.
        int32_t value = -1;
        EXPECT_EQ(settings_get_int("N", &value), c.err);
        EXPECT_EQ(value, c.err == SETTINGS_OK ? c.value : -1) << "written only on success";
    }
}

struct FloatCase {
    const char *value_text;
    settings_err_t err;
    float value;
};

// An exponent too large gives infinity and one too small gives zero, both as successes, while
// "0e99999" stays zero because its digits are zero. Only lower-case "inf" with an optional sign is
// accepted, and hexadecimal is refused although the integer reader takes it. The long row starting
// "0.000" fails for its length, not for its tiny value.
const FloatCase float_cases[] = {
    {"1.5", SETTINGS_OK, 1.5f},
    {"-0.25", SETTINGS_OK, -0.25f},
    {"+3", SETTINGS_OK, 3.0f},
    {"3.", SETTINGS_OK, 3.0f},
    {".5", SETTINGS_OK, 0.5f},
    {"1e3", SETTINGS_OK, 1000.0f},
    {"2.5E-2", SETTINGS_OK, 0.025f},
    {"1e+2", SETTINGS_OK, 100.0f},
    {"0.1", SETTINGS_OK, 0.1f},
    {"123456789012345678901234567890", SETTINGS_OK, 1.2345679e29f},
    {"0.000000000000000000000000000000000000000000000000000000000001", SETTINGS_ERR_LENGTH, 0},
    {"1e-999999", SETTINGS_OK, 0.0f},
    {"1e99999", SETTINGS_OK, INFINITY},
    {"0e99999", SETTINGS_OK, 0.0f},
    {"inf", SETTINGS_OK, INFINITY},
    {"+inf", SETTINGS_OK, INFINITY},
    {"-inf", SETTINGS_OK, -INFINITY},
    {"infinity", SETTINGS_ERR_BAD_VALUE, 0},
    {"Inf", SETTINGS_ERR_BAD_VALUE, 0},
    {"inf0", SETTINGS_ERR_BAD_VALUE, 0},
    {"1e", SETTINGS_ERR_BAD_VALUE, 0},
    {"1e-", SETTINGS_ERR_BAD_VALUE, 0},
    {"1.2.3", SETTINGS_ERR_BAD_VALUE, 0},
    {".", SETTINGS_ERR_BAD_VALUE, 0},
    {"-", SETTINGS_ERR_BAD_VALUE, 0},
    {"0x10", SETTINGS_ERR_BAD_VALUE, 0},
    {"1,5", SETTINGS_ERR_BAD_VALUE, 0},
    {"\"1.5\"", SETTINGS_ERR_BAD_VALUE, 0},
};

TEST_F(SettingsFile, FloatReaderTable) {
    for (const FloatCase &c : float_cases) {
        SCOPED_TRACE(c.value_text);
        write_settings(std::string("F = ") + c.value_text + "\n");
        // 42 is the expected value of no row, so it marks a variable left unwritten.
        ql_float_t value = 42.0f;
        EXPECT_EQ(settings_get_float("F", &value), c.err);
        // The comparison is exact, with no tolerance. NaN has no row here because it never
        // compares equal, even to itself.
        EXPECT_EQ(value, c.err == SETTINGS_OK ? c.value : 42.0f);
    }
}

// Decimal text rounds to the nearest float, as the C library's strtof does.
TEST_F(SettingsFile, FloatsAreCorrectlyRounded) {
    // Values chosen at the edges of float. 16777217 lies halfway between 16777216 and 16777218 and
    // goes to the even neighbour, 16777216; 16777219 goes up to 16777220 by the same rule.
    // 3.4028235e38 is the largest finite float, and 3.4028236e38 already rounds to infinity. 1e-45
    // rounds up to the smallest subnormal, while 7e-46 is just under half of it and becomes zero.
    const char *texts[] = {
        "16777217", "16777219", "0.1", "0.3", "3.4028235e38", "3.4028236e38", "1.17549435e-38",
        "1e-45", "7e-46", "1.4e-45", "123456789.123456789", "9999999999999999999999.5",
        "0.000000000000000000000000000001234567", "2.7182818284590452353602874713527",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        write_settings(std::string("F = ") + text + "\n");
        ql_float_t value = 0;
        ASSERT_EQ(settings_get_float("F", &value), SETTINGS_OK);
        EXPECT_EQ(value, std::strtof(text, nullptr));
    }
}

TEST_F(SettingsFile, FloatNanAndSignedZero) {
    write_settings("A = nan\nB = -nan\nC = -0\n");
    ql_float_t value;
    ASSERT_EQ(settings_get_float("A", &value), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_FALSE(std::signbit(value));
    ASSERT_EQ(settings_get_float("B", &value), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(std::signbit(value)) << "a minus sign flips the sign bit";
    ASSERT_EQ(settings_get_float("C", &value), SETTINGS_OK);
    EXPECT_EQ(value, 0.0f);
    // Needed besides the comparison above, since -0.0f == 0.0f is true and would hide a lost sign.
    EXPECT_TRUE(std::signbit(value));
}

TEST_F(SettingsFile, BooleanReader) {
    // Only the bare lower-case words count: "True", a quoted "true" and "truex" are all refused,
    // while a comment after the word is ignored.
    write_settings("T = true\nF = false # no\nC = True\nQ = \"true\"\nX = truex\n");
    bool value = false;
    EXPECT_EQ(settings_get_bool("T", &value), SETTINGS_OK);
    EXPECT_TRUE(value);
    EXPECT_EQ(settings_get_bool("F", &value), SETTINGS_OK);
    EXPECT_FALSE(value);
    // Set to true so that a failing read that stored false would be caught after the three
    // refusals.
    value = true;
    EXPECT_EQ(settings_get_bool("C", &value), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_bool("Q", &value), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_bool("X", &value), SETTINGS_ERR_BAD_VALUE);
    EXPECT_TRUE(value);
    EXPECT_EQ(console, "") << "the boolean reader is silent";
}

// Unquoted values become the first of bool, int and float that parses.
TEST_F(SettingsFile, ObjectReaderPicksTheKind) {
    // L is a 1 followed by 50 zeros. It looks like a number, but this reader answers
    // SETTINGS_ERR_BAD_VALUE, where the integer reader reports over-long text as
    // SETTINGS_ERR_LENGTH.
    write_settings("B = true\nI = 0x10\nF = 2.5\nW = hello\nC = True\nS = two words  \n"
                   "L = 1" + std::string(50, '0') + "\nE =\n");
    ql_obj_t value = QL_OBJ_VOID;
    EXPECT_EQ(settings_get_obj("B", &value), SETTINGS_OK);
    EXPECT_EQ(value, QL_CONST_TRUE);
    EXPECT_EQ(settings_get_obj("I", &value), SETTINGS_OK);
    // Integer must be tried before float, because plain digits would parse as a float as well.
    EXPECT_EQ(value, ql_obj_new_small_int(16));
    EXPECT_EQ(settings_get_obj("F", &value), SETTINGS_OK);
    // This compares handles, so it holds only where equal floats yield the same ql_obj_t.
    EXPECT_EQ(value, ql_obj_new_float(2.5f));
    // Reset so that the check after the failed lookups can show that none of them stored anything.
    value = QL_OBJ_VOID;
    for (const char *key : {"W", "C", "S", "L", "E"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(settings_get_obj(key, &value), SETTINGS_ERR_BAD_VALUE);
    }
    EXPECT_EQ(settings_get_obj("Z", &value), SETTINGS_ERR_NOT_FOUND);
    EXPECT_EQ(value, QL_OBJ_VOID);
    EXPECT_EQ(console, "") << "the object reader is silent";
}

// The three reports, and the silence of open and not-found.
TEST_F(SettingsFile, ConsoleReports) {
    write_settings("U = \"\\U00110000\"\nB = \"x\" y\nL = \"abcdefgh\"\nN = 1x\nF = 1.5.\n");
    // Four bytes hold three characters and the NUL, so the eight characters of L cannot fit.
    char value[4];
    int32_t i;
    ql_float_t f;
    // The lookups run inside this initializer. Braced lists are evaluated from left to right, so
    // the console receives the reports in row order; reordering the rows reorders both sides
    // alike.
    struct {
        settings_err_t err;
        const char *report;
    } const expected[] = {
        {settings_get_str("U", value, sizeof value), "An error occurred while retrieving 'U':\nInvalid unicode escape\n"},
        {settings_get_str("B", value, sizeof value), "An error occurred while retrieving 'B':\nInvalid format\n"},
        {settings_get_str("L", value, sizeof value), "An error occurred while retrieving 'L':\nInternal error\n"},
        {settings_get_int("N", &i), "An error occurred while retrieving 'N':\nInvalid format\n"},
        {settings_get_float("F", &f), "An error occurred while retrieving 'F':\nInvalid format\n"},
        {settings_get_str("missing", value, sizeof value), ""},
    };
    // The whole console is compared at once, so an extra report, such as one for the missing key
    // with its empty text, fails the test too.
    std::string all;
    for (const auto &e : expected) {
        all += e.report;
    }
    EXPECT_EQ(console, all);
    EXPECT_EQ(expected[0].err, SETTINGS_ERR_UNICODE);
    // A value that is too long is reported as "Internal error", so the text alone does not tell
    // the cause; the code does.
    EXPECT_EQ(expected[2].err, SETTINGS_ERR_LENGTH);
    EXPECT_EQ(expected[5].err, SETTINGS_ERR_NOT_FOUND);
}

} // namespace
} // namespace settings_test
