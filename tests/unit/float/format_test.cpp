// Float to text: every conversion, the precision edges, and the round trip
// of the shortest form.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "float_fixture.h"
#include "py/parsenum_float.h"

using float_test::format;
using float_test::repr;

struct format_case_t {
    float value;
    char fmt;
    int prec;
    char sign;
    const char *text;
};

TEST_F(FloatTest, FormatTable) {
    static const format_case_t cases[] = {
        {0.0f, 'e', -1, 0, "0.000000e+00"},
        {0.0f, 'f', -1, 0, "0.000000"},
        {0.0f, 'g', -1, 0, "0"},
        {-0.0f, 'g', -1, 0, "-0"},
        {1234.5f, 'g', 3, 0, "1.23e+03"},
        {0.00123f, 'g', -1, 0, "0.00123"},
        {0.0001f, 'g', -1, 0, "0.0001"},
        {0.00001f, 'g', -1, 0, "1e-05"},
        {100000.0f, 'g', -1, 0, "100000"},
        {1000000.0f, 'g', -1, 0, "1e+06"},
        {1234567.0f, 'G', -1, 0, "1.23457E+06"},
        {1.5f, 'g', 0, 0, "2"},
        {2.5f, 'e', 0, 0, "3e+00"},       // a tie goes up unless a 0 digit is on offer
        {0.5f, 'f', 0, 0, "0"},
        {1.5f, 'e', 3, 0, "1.500e+00"},
        {1.0f, 'e', 2, '+', "+1.00e+00"},
        {-1.0f, 'e', 2, '+', "-1.00e+00"},
        {3.0f, 'f', 2, ' ', " 3.00"},
        {3.14159f, 'f', 3, 0, "3.142"},
        {2.675f, 'f', 2, 0, "2.67"},       // 2.6749999523 in single precision
        {9.996f, 'f', 2, 0, "10.00"},      // rounding adds a digit in front
        {9.9999f, 'e', 2, 0, "1.00e+01"},  // ... and moves the exponent
        {999999.5f, 'g', -1, 0, "1e+06"},
        {0.004f, 'f', 2, 0, "0.00"},
        {0.006f, 'f', 2, 0, "0.01"},
        {0.3f, 'f', 0, 0, "0"},
        {0.6f, 'f', 0, 0, "1"},
        {0.0123f, 'f', 4, 0, "0.0123"},
        {0.000123f, 'f', 6, 0, "0.000123"},
        {1e30f, 'f', -1, 0, "1e+30"},      // the fixed text does not fit: general form
        {123456.0f, 'f', 1, 0, "123456.0"},
        {0.1f, 'f', 10, 0, "0.1000000000"}, // digits past the round trip are zeros
        {0.1f, 'e', 12, 0, "1.000000000000e-01"},
        {1e-40f, 'g', -1, 0, "9.99995e-41"}, // subnormal: 6 digits read back
        {1.4e-45f, 'e', 1, 0, "1.4e-45"},
        {3.4028235e38f, 'g', -1, 0, "3.40282e+38"},
        {3.4028235e38f, 'E', 8, 0, "3.40282300E+38"}, // 7 digits read back, zeros follow
        {INFINITY, 'f', -1, 0, "inf"},
        {-INFINITY, 'g', -1, 0, "-inf"},
        {INFINITY, 'F', -1, '+', "+INF"},
        {NAN, 'g', -1, 0, "nan"},
        {NAN, 'E', -1, 0, "NAN"},
        {-NAN, 'g', -1, 0, "nan"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format(c.value, c.fmt, c.prec, c.sign), c.text)
            << c.value << " with '" << c.fmt << "' precision " << c.prec;
    }
}

TEST_F(FloatTest, ReprTable) {
    static const struct {
        float value;
        const char *text;
    } cases[] = {
        {0.1f, "0.1"},
        {2.5f, "2.5"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {1.0f, "1.0"},
        {-1.5f, "-1.5"},
        {1e16f, "1e+16"},
        {1e15f, "1000000000000000.0"},
        {0.0001f, "0.0001"},
        {1e-05f, "1e-05"},
        {0.3f, "0.3"},
        {0.1f + 0.2f, "0.3"},
        {1.0f / 3.0f, "0.3333333"},
        {2.0f / 3.0f, "0.6666666"}, // the word keeps 0.666666627
        // Above 2^24 the word's group of four floats spans 8 or more units:
        // the shortest text that reads back into it is written.
        {16777216.0f, "16777220.0"},
        {123456789.0f, "123456770.0"},
        {1e38f, "1e+38"},
        {1e-38f, "1e-38"},
        {1e-40f, "9.99967e-41"}, // a subnormal word keeps fewer bits
        {1e-45f, "0.0"}, // the smallest subnormal does not survive in a word
        {NAN, "nan"},
        {-INFINITY, "-inf"},
        {INFINITY, "inf"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(float_test::word_value(c.value)), c.text) << c.value;
    }
}

// Text of the shortest form parses back to the same float word, for values
// spread over the whole range, subnormals included.
TEST_F(FloatTest, ReprRoundTrips) {
    std::mt19937 rng(20261220);
    for (int i = 0; i < 20000; i++) {
        uint32_t bits = rng();
        float f;
        memcpy(&f, &bits, sizeof(f));
        if (!std::isfinite(f)) {
            continue;
        }
        f = float_test::word_value(f);
        std::string text = format(f, 'g', 99);
        ql_obj_t back = ql_parse_num_decimal(text.data(), text.size(), false, false, nullptr);
        ASSERT_EQ(back, ql_obj_new_float(f)) << text << " from bits " << std::hex << bits;
        // No more than 9 significant digits are ever written.
        size_t digits = 0;
        for (char ch : text.substr(0, text.find('e'))) {
            digits += ch >= '0' && ch <= '9';
        }
        EXPECT_LE(digits, 9u + (text.find('e') == std::string::npos ? 8u : 0u)) << text;
    }
}

// The nearest decimal is written when the digits cannot read back: compare
// with the C library's correctly rounded conversion of the exact value.
TEST_F(FloatTest, FewDigitsAreTheNearestDecimal) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 5000; i++) {
        float f = mantissa(rng) * powf(10.0f, (float)exponent(rng));
        if (!std::isfinite(f) || f == 0) {
            continue;
        }
        for (int prec : {0, 2, 4}) {
            char expect[64];
            snprintf(expect, sizeof(expect), "%.*e", prec, (double)f);
            // Only exact halfway cases may differ (they go to a 0 digit or up).
            std::string got = format(f, 'e', prec);
            if (got != expect) {
                double twice = (double)f * 2 * pow(10.0, prec - (int)floor(log10((double)f)));
                EXPECT_EQ(twice, floor(twice)) << f << " %." << prec << "e: " << got << " vs " << expect;
            }
        }
    }
}

TEST_F(FloatTest, SmallBuffersAreNeverOverrun) {
    for (size_t size : {1u, 2u, 4u, 8u, 12u}) {
        for (float f : {0.0f, -1234567.0f, 1e-30f, 3.4e38f, NAN, -INFINITY}) {
            for (char fmt : {'e', 'f', 'g'}) {
                std::string text = format(f, fmt, 20, '+', size);
                EXPECT_LT(text.size(), size);
            }
        }
    }
}

// The layout of every conversion agrees with the C library's, and the
// digits with its exact rounding to within one unit in the last place,
// unless the text reads back as the value's word (then the digits past the
// round trip are zeros).
TEST_F(FloatTest, LayoutAgreesWithTheCLibrary) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
    std::uniform_int_distribution<int> exponent(-12, 12);
    for (int i = 0; i < 4000; i++) {
        float f = mantissa(rng) * powf(10.0f, (float)exponent(rng)) * (rng() % 2 ? 1 : -1);
        for (char fmt : {'e', 'f', 'g', 'E', 'G'}) {
            int prec = (int)(rng() % 6);
            char expect[80];
            char printf_format[] = {'%', '.', '*', fmt, 0};
            snprintf(expect, sizeof(expect), printf_format, prec, (double)f);
            std::string got = format(f, fmt, prec);
            ASSERT_EQ(got.find_first_of("eE") == std::string::npos, strpbrk(expect, "eE") == nullptr)
                << got << " vs " << expect;
            ASSERT_EQ(got.find('.') == std::string::npos, strchr(expect, '.') == nullptr) << got << " vs " << expect;
            ASSERT_EQ(got[0] == '-', expect[0] == '-') << got;
            // One unit in the last place of the expected text.
            std::string e = expect;
            size_t exp_at = e.find_first_of("eE");
            std::string mant = e.substr(0, exp_at);
            size_t point = mant.find('.');
            int decimals = point == std::string::npos ? 0 : (int)(mant.size() - point - 1);
            int exp10 = exp_at == std::string::npos ? 0 : atoi(e.c_str() + exp_at + 1);
            double ulp = pow(10.0, exp10 - decimals);
            if (fabs(strtod(got.c_str(), nullptr) - strtod(expect, nullptr)) > ulp * 1.001) {
                std::string digits = got.substr(got[0] == '-');
                ql_obj_t back = ql_parse_num_decimal(digits.data(), digits.size(), false, false, nullptr);
                EXPECT_EQ(back, ql_obj_new_float(fabsf(f))) << got << " vs " << expect;
            }
        }
    }
}
