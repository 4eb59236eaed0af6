// Text to floats and complex numbers: accepted forms, errors, and rounding
// compared with the C library's correctly rounded strtof.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "float_fixture.h"
#include "py/objcomplex.h"
#include "py/parsenum_float.h"

using float_test::raised;

// The defaults ask for a plain real number; only the complex tests switch on the two flags.
static ql_obj_t parse(const std::string &text, bool allow_imag = false, bool force_complex = false) {
    return ql_parse_num_decimal(text.data(), text.size(), allow_imag, force_complex, nullptr);
}

TEST_F(FloatTest, ParseAcceptedForms) {
    static const struct {
        const char *text;
        float value;
    } cases[] = {
        {"0", 0.0f},           {"1.5", 1.5f},          {"  -2.25  ", -2.25f}, {"+3.", 3.0f},
        {".5", 0.5f},          {"1e3", 1000.0f},       {"1E+3", 1000.0f},     {"2.5e-3", 0.0025f},
        {"1_000.000_1", 1000.0001f}, {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"  -Infinity ", -INFINITY},
        {"INF", INFINITY},     {"1e-40", 1e-40f},      {"1e39", INFINITY},    {"1e-50", 0.0f},
        {"0.000000000000000000000000000000000000000000001", 1.4e-45f},
        {"3.4028235e38", 3.4028235e38f},               {"1e999999999999", INFINITY},
        {"1e-999999999999", 0.0f},
        {"123456789012345678901234567890", 1.2345679e29f},
    };
    // A raise leaves o at QL_OBJ_VOID, and the assertion on the message stops the test before o is
    // compared. Values are compared as float words, so both sides lose the same low bits.
    for (const auto &c : cases) {
        ql_obj_t o = QL_OBJ_VOID;
        ASSERT_EQ(raised([&] { return parse(c.text); }, &o), "") << c.text;
        EXPECT_EQ(o, ql_obj_new_float(c.value)) << c.text;
    }
    // NaN never equals itself, and -0.0 equals 0.0, so these two are checked by class and by sign
    // bit.
    ql_obj_t o = parse(" nan ");
    EXPECT_TRUE(std::isnan(ql_obj_float_get(o)));
    EXPECT_TRUE(std::signbit(ql_obj_float_get(parse("-0.0"))));
}

TEST_F(FloatTest, ParseErrors) {
    // "1j" fails here only because allow_imag is false. "in" and "nanx" are a cut-off and an
    // overlong special name, and "1e+" has an exponent sign with no digits.
    for (const char *text : {"", " ", "1e", "1e+", "1e-", "abc", "1.5x", "1..5", "--1", "1 2", ".", "e5", "in",
                             "nanx", "1j", "0x10"}) {
        EXPECT_EQ(raised([&] { return parse(text); }), "ValueError: invalid syntax for number") << text;
    }
}

// Against strtof: long mantissas, halfway cases, the edge of overflow and
// subnormals.
TEST_F(FloatTest, ParseRoundsLikeStrtof) {
    std::string texts[] = {
        "0.1", "3.4028235677973366e38", "3.4028235677973367e38", "3.4028236e38",
        // Exactly halfway, and a hair either side, with more digits than 64 bits hold.
        "3.40282356779733661637539395458142568448e38", "3.40282356779733661637539395458142568447999e38",
        "3.402823567797336616375393954581425684480001e38",
        "1.00000005960464477539062500000000000000000000000000000000000000000000000000001",
        "0.00000000000000000000000000000000000000000000070064923216240861318702344872915990224",
        "1.00000005960464477539062", "1.000000059604644775390625", "1.0000000596046447753906251",
        "1.00000017881393432617187499", "1.401298464324817e-45", "7.006492321624085e-46", "7.006492321624086e-46",
        "1.1754942e-38", "1.17549435e-38", "9999999999999999999999999999", "0.30000001192092895507812500000001",
        "16777217", "16777219", "33554435", "2.9802322387695312e-8",
    };
    // The integers near the end test ties: 16777217 lies midway between 16777216 and 16777218 and
    // goes to the even mantissa, 16777216, while 16777219 goes up to 16777220.
    for (const std::string &t : texts) {
        ql_obj_t o = parse(t);
        float expect = strtof(t.c_str(), nullptr);
        EXPECT_EQ(o, ql_obj_new_float(expect)) << t;
    }
    // Random texts with up to 25 digits over the whole range.
    std::mt19937 rng(1234);
    // The seed is fixed, so a failing text comes up again on the next run.
    for (int i = 0; i < 20000; i++) {
        // Mantissas get 1 to 40 digits, which goes well past the 19 or so that 64 bits can hold.
        int n = 1 + (int)(rng() % 40);
        std::string t;
        for (int k = 0; k < n; k++) {
            t += (char)('0' + rng() % 10);
        }
        // The point may land at either end, so forms such as ".5" and "5." come up too.
        t.insert(rng() % (t.size() + 1), ".");
        // Exponents run from -60 to 39, which reaches both underflow to zero and overflow to
        // infinity.
        t += "e" + std::to_string((int)(rng() % 100) - 60);
        ASSERT_EQ(parse(t), ql_obj_new_float(strtof(t.c_str(), nullptr))) << t;
    }
}

// Exact halfway points between neighbouring floats, written out in full
// (ties go to the even mantissa), and a hair above and below them.
TEST_F(FloatTest, ParseIsExactAtHalfwayPoints) {
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; i++) {
        // lo and hi in different words: the word drops the two lowest bits.
        uint32_t u = (rng() % 0x7F000000) | 3;
        float lo, hi;
        memcpy(&lo, &u, 4);
        // The carry out of the two set bits changes the word: 7 becomes 8, for example. lo is odd
        // and hi is even, so an exact tie goes to hi.
        uint32_t u1 = u + 1;
        memcpy(&hi, &u1, 4);
        double mid = ((double)lo + (double)hi) / 2; // exact: 25 bits
        char text[200];
        snprintf(text, sizeof(text), "%.110e", mid);
        std::string exact = text;
        std::string mantissa = exact.substr(0, exact.find('e'));
        std::string exponent = exact.substr(exact.find('e'));
        // The extra digits go at the end of the mantissa, before the exponent. They make the text
        // slightly larger than the midpoint, so a parser that drops late digits would take it for
        // a tie.
        for (const std::string &t : {exact, mantissa + "000001" + exponent}) {
            ASSERT_EQ(parse(t), ql_obj_new_float(strtof(t.c_str(), nullptr))) << t;
        }
        // This is the nearest double below the midpoint, and 18 significant digits are enough to
        // keep it apart from the midpoint. It must round down to lo.
        snprintf(text, sizeof(text), "%.17e", std::nextafter(mid, 0.0));
        EXPECT_EQ(parse(text), ql_obj_new_float(lo)) << text;
    }
}

TEST_F(FloatTest, ParseImaginaryAndComplex) {
    static const struct {
        const char *text;
        bool force_complex;
        float real, imag;
    } cases[] = {
        {"2j", false, 0, 2},       {"1.5J", false, 0, 1.5f}, {"j", false, 0, 1},       {"-j", true, 0, -1},
        {"1+2j", true, 1, 2},      {" -1.5-2.5j ", true, -1.5f, -2.5f}, {"3", true, 3, 0},
        {"1+j", true, 1, 1},       {"infj", false, 0, INFINITY}, {"1e3-1e-3j", true, 1000, -0.001f},
    };
    for (const auto &c : cases) {
        ql_obj_t o = QL_OBJ_VOID;
        ASSERT_EQ(raised([&] { return parse(c.text, true, c.force_complex); }, &o), "") << c.text;
        // A plain float is accepted as the result only when the expected imaginary part is zero.
        if (!ql_obj_is_exact_type(o, &ql_type_complex)) {
            EXPECT_EQ(c.imag, 0) << c.text;
            EXPECT_EQ(ql_obj_float_get(o), c.real) << c.text;
            continue;
        }
        float re, im;
        ql_obj_complex_get(o, &re, &im);
        EXPECT_EQ(re, c.real) << c.text;
        EXPECT_EQ(im, c.imag) << c.text;
    }
    // Spaces are allowed around the whole number but not inside it, so "1 +2j" fails. "1+2" has a
    // second part without j, and "2j+1" goes on after the imaginary part.
    for (const char *text : {"1+2", "1+2jj", "2j+1", "1 +2j", "+", "jj"}) {
        EXPECT_EQ(raised([&] { return parse(text, true, true); }), "ValueError: invalid syntax for number") << text;
    }
    // Without force_complex a literal has no real part.
    EXPECT_EQ(raised([&] { return parse("1+2j", true, false); }), "ValueError: invalid syntax for number");
}
