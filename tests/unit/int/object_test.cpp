// The int object: machine-word conversions, floats, hashing, bytes,
// bit_length, the constructor, and how operations hand over to other types.
#include <cmath>
#include <cstring>
#include <vector>

#include "int_fixture.h"
#include "py/qstr.h"
#include "py/print.h"
#include "py/runtime_raise.h"

using namespace int_test;

namespace {

// Expected from the checked conversion to a machine word and also from a left shift, whose count
// has to fit such a word.
const char overflow_text[] = "OverflowError: overflow converting long int to machine word";

// Builds a heap str that points at the caller's characters without copying them, so text must
// outlive the object. The string literals passed here do.
ql_obj_t new_str(const char *text) {
    ql_obj_str_t *s = m_new_obj(ql_obj_str_t);
    s->base.type = &ql_type_str;
    s->len = strlen(text);
    s->data = (const byte *)text;
    return QL_OBJ_FROM_PTR(s);
}

std::string hex_bytes(const std::vector<byte> &bytes) {
    std::string out;
    for (byte b : bytes) {
        // Two hex digits and the terminator that snprintf writes.
        char two[3];
        snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

} // namespace

// The checked conversion goes by magnitude: 0x7fffffff passes with either sign, while -0x80000000
// raises although 32 bits could hold it. The truncating one keeps the low 32 bits of the magnitude
// and then applies the sign, so -0x200000007 becomes -7, and 0xffffffffffffffff keeps 0xffffffff,
// which reads as -1.
TEST_F(IntTest, MachineWordsConvertWhenTheyFit) {
    struct {
        const char *value;
        ql_int_t checked; // 0 with error: the overflow
        bool error;
        ql_int_t truncated;
    } cases[] = {
        {"0x3fffffff", 0x3fffffff, false, 0x3fffffff},
        {"0x7fffffff", 0x7fffffff, false, 0x7fffffff},
        {"-0x7fffffff", -0x7fffffff, false, -0x7fffffff},
        {"-0x80000000", 0, true, INT32_MIN}, // the magnitude is too big
        {"0x80000000", 0, true, INT32_MIN},
        {"0x100000005", 0, true, 5},
        {"-0x200000007", 0, true, -7},
        {"0xffffffffffffffff", 0, true, -1},
    };
    for (const auto &c : cases) {
        ql_obj_t o = num(c.value);
        // A raise leaves the lambda before the assignment, so got stays 0 and matches the 0 in the
        // error rows.
        ql_int_t got = 0;
        ql_obj_t exc = raised([&] { got = ql_obj_int_get_checked(o); });
        EXPECT_EQ(exc_text(exc), c.error ? overflow_text : "") << c.value;
        EXPECT_EQ(got, c.checked) << c.value;
        EXPECT_EQ(ql_obj_int_get_truncated(o), c.truncated) << c.value;
        EXPECT_EQ(ql_obj_get_int_truncated(o), c.truncated) << c.value;
    }
}

TEST_F(IntTest, MachineValuesBecomeSmallIntsWhenTheyFit) {
    // Comparing object words is enough here: a small int holds its value in the word itself, so a
    // heap integer of the same value would differ. The smaller types and the 64-bit constructors
    // must all end in this form when the value lies between -2^30 and 2^30 - 1.
    EXPECT_EQ(ql_obj_new_int(QL_SMALL_INT_MAX), ql_obj_new_small_int(QL_SMALL_INT_MAX));
    EXPECT_EQ(ql_obj_new_int(QL_SMALL_INT_MIN), ql_obj_new_small_int(QL_SMALL_INT_MIN));
    // One past the largest small int, 2^30, is the first positive value that needs a heap object.
    EXPECT_EQ(text(ql_obj_new_int(QL_SMALL_INT_MAX + 1)), "1073741824");
    EXPECT_EQ(text(ql_obj_new_int(INT32_MIN)), "-2147483648");
    EXPECT_EQ(text(ql_obj_new_int_from_uint(UINT32_MAX)), "4294967295");
    EXPECT_EQ(ql_obj_new_int_from_uint(0x3fffffff), ql_obj_new_small_int(0x3fffffff));
    EXPECT_EQ(text(ql_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(text(ql_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(ql_obj_new_int_from_ll(-5), ql_obj_new_small_int(-5));
    EXPECT_EQ(ql_obj_int_sign(num("-0x10000000000")), -1);
    EXPECT_EQ(ql_obj_int_sign(num("0x10000000000")), 1);
    EXPECT_EQ(ql_obj_int_sign(ql_obj_new_small_int(0)), 0);
}

// A float keeps 24 significant bits. 0x1000001 is 2^24 + 1, halfway between 2^24 and 2^24 + 2, and
// goes to 2^24, whose mantissa is even. At 2^40 neighbouring floats are 2^17 apart, so an excess
// of 0x10001, just over half of that, rounds up a whole step. At the top of the range, 0xffffff80
// followed by zeros is halfway to 2^128 and becomes infinity, while the value one lower still
// gives the largest float.
TEST_F(IntTest, ConvertsToTheNearestFloat) {
    struct {
        const char *value;
        ql_float_t expected;
    } cases[] = {
        {"0x1000001", 16777216.0f},            // tie: to the even mantissa below
        {"0x1000003", 16777220.0f},            // tie: to the even mantissa above
        {"0x10000010001", std::ldexp(1.0f, 40) + std::ldexp(1.0f, 17)}, // just above a tie
        {"0x10000008000", std::ldexp(1.0f, 40)},                        // a tie
        {"-0x10000018000", -(std::ldexp(1.0f, 40) + std::ldexp(1.0f, 17))},
        {"0xffffff00000000000000000000000000", 3.4028234663852886e38f}, // the largest float
        {"0xffffff7fffffffffffffffffffffffff", 3.4028234663852886e38f},
        {"0xffffff80000000000000000000000000", INFINITY}, // rounds up out of range
        {"-0x1" "00000000000000000000000000000000000000000000000000", -INFINITY},
        {"-0x40000000", -1073741824.0f},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ql_obj_int_as_float(num(c.value)), c.expected) << c.value;
    }
}

// The fraction is dropped toward zero, so -2.5 gives -2 and -0.9 gives 0. The long expected values
// spell out what the float really holds: 1.5e30 has no exact 24-bit form, hence the digits
// 1499999947...
TEST_F(IntTest, ConvertsFromFloatsExactly) {
    struct {
        ql_float_t f;
        const char *expected;
    } cases[] = {
        {1e10f, "10000000000"},
        {-1.5e30f, "-1499999947013335603900709863424"},
        {-2.5f, "-2"},
        {0.9f, "0"},
        {-0.9f, "0"},
        {1073741824.0f, "1073741824"},
        {-1073741824.0f, "-1073741824"},
        {3.4028234663852886e38f, "340282346638528859811704183484516925440"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(ql_obj_new_int_from_float(c.f)), c.expected) << c.f;
    }
    // -2^30 is the lowest small int, so a float exactly on that edge must not produce a heap
    // integer.
    EXPECT_TRUE(ql_obj_is_small_int(ql_obj_new_int_from_float(-1073741824.0f)));
    // Infinities and nan have no integer value and raise different types: OverflowError for either
    // infinity, ValueError for nan.
    EXPECT_EQ(exc_text(raised([] { ql_obj_new_int_from_float(INFINITY); })), "OverflowError: can't convert inf to int");
    EXPECT_EQ(exc_text(raised([] { ql_obj_new_int_from_float(-INFINITY); })),
              "OverflowError: can't convert -inf to int");
    EXPECT_EQ(exc_text(raised([] { ql_obj_new_int_from_float(NAN); })), "ValueError: can't convert nan to int");
}

TEST_F(IntTest, EqualValuesHashAlike) {
    ql_obj_t big1 = num("0x10000000005");
    ql_obj_t big2 = ql_obj_int_binary_op(QL_BINARY_OP_ADD, num("0x10000000000"), ql_obj_new_small_int(5));
    // Were both names the same object, the equal hashes below would prove nothing, so the test
    // stops here in that case.
    ASSERT_NE(big1, big2);
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_HASH, big1), ql_obj_int_unary_op(QL_UNARY_OP_HASH, big2));
    // 0x10000000005 is 2^40 + 5, and its hash is the 5 left in the low word; the negative value
    // gives -5. The sign therefore takes part in the hash.
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_HASH, big1), ql_obj_new_small_int(5));
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_HASH, num("-0x10000000005")), ql_obj_new_small_int(-5));
    // A value computed back into the small range is the small int, with its hash.
    ql_obj_t seven = ql_obj_int_binary_op(QL_BINARY_OP_SUBTRACT, num("0x10000000007"), num("0x10000000000"));
    // The difference of two heap integers has to come back as the small int 7. Left as a heap
    // object it would be a second form of the same value, and comparisons by object word would
    // miss the match.
    EXPECT_EQ(seven, ql_obj_new_small_int(7));
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_HASH, seven), seven);
    // Only the form is checked: a hash must itself be a small int, even for a value with 63 one
    // bits.
    EXPECT_TRUE(ql_obj_is_small_int(ql_obj_int_unary_op(QL_UNARY_OP_HASH, num("0x7fffffffffffffff"))));
}

TEST_F(IntTest, UnaryOperations) {
    ql_obj_t big = num("0x10000000000");
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_BOOL, big), QL_CONST_TRUE);
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_BOOL, ql_obj_new_small_int(0)), QL_CONST_FALSE);
    // Unary plus and the conversion to int hand back the very same object, which is shown by
    // comparing words and not values.
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_POSITIVE, big), big);
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_INT_MAYBE, big), big);
    EXPECT_EQ(ql_obj_float_get(ql_obj_int_unary_op(QL_UNARY_OP_FLOAT_MAYBE, big)), std::ldexp(1.0f, 40));
    // An operator that integers lack is answered with QL_OBJ_VOID and does not raise.
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_LEN, big), QL_OBJ_VOID);
    // The small range is lopsided: negating its lowest value, -2^30, gives 2^30, one more than the
    // largest small int, so the result has to move to the heap.
    EXPECT_EQ(text(ql_obj_int_unary_op(QL_UNARY_OP_NEGATIVE, ql_obj_new_small_int(QL_SMALL_INT_MIN))),
              "1073741824");
}

// Bits are counted on the magnitude, so the sign makes no difference: 0x40000000 and -0x40000000
// both need 31. Zero needs none.
TEST_F(IntTest, BitLength) {
    struct {
        const char *value;
        ql_int_t bits;
    } cases[] = {
        {"0", 0},           {"1", 1},           {"-1", 1},           {"0x3fffffff", 30},
        {"-0x40000000", 31}, {"0x40000000", 31}, {"0x10000000000000000", 65}, {"-0x10000000000000000", 65},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ql_obj_int_bit_length(num(c.value)), ql_obj_new_small_int(c.bits)) << c.value;
    }
}

// Signed output of n bytes holds -2^(8n-1) to 2^(8n-1) - 1, so in one byte -128 passes and 128
// raises. Negative values are written in two's complement and filled with ff up to the length:
// -0x102 in six bytes ends in fefe after four ff bytes. Without the signed flag any negative value
// raises, and a length of 0 has room for the value 0 alone.
TEST_F(IntTest, ToBytes) {
    struct {
        const char *value;
        size_t len;
        bool big_endian;
        bool is_signed;
        const char *expected; // hex bytes, or the error
    } cases[] = {
        {"255", 1, true, false, "ff"},
        {"256", 1, true, false, "OverflowError: value must fit in 1 byte(s)"},
        {"-1", 2, false, true, "ffff"},
        {"-1", 2, false, false, "OverflowError: value must fit in 2 byte(s)"},
        {"127", 1, true, true, "7f"},
        {"128", 1, true, true, "OverflowError: value must fit in 1 byte(s)"},
        {"-128", 1, true, true, "80"},
        {"-129", 1, true, true, "OverflowError: value must fit in 1 byte(s)"},
        {"0x102", 4, true, false, "00000102"},
        {"0x102", 4, false, false, "02010000"},
        {"-0x102", 6, true, true, "fffffffffefe"},
        {"0x10000000000000000", 9, false, false, "000000000000000001"},
        {"0x10000000000000000", 8, false, false, "OverflowError: value must fit in 8 byte(s)"},
        {"-0x8000000000000000", 8, true, true, "8000000000000000"},
        {"0x8000000000000000", 8, true, true, "OverflowError: value must fit in 8 byte(s)"},
        {"0x8000000000000000", 8, true, false, "8000000000000000"},
        {"-0x8000000000000001", 8, true, true, "OverflowError: value must fit in 8 byte(s)"},
        {"0", 0, true, false, ""},
        {"-1", 0, true, true, "OverflowError: value must fit in 0 byte(s)"},
    };
    for (const auto &c : cases) {
        // The extra byte is a guard after the requested length. It must still hold 0xAA
        // afterwards, on the error rows as well.
        std::vector<byte> buf(c.len + 1, 0xAA);
        ql_obj_t exc = raised([&] { ql_obj_int_to_bytes(num(c.value), c.big_endian, c.is_signed, c.len, buf.data()); });
        // The range stops before the guard byte, so a length of 0 gives an empty string.
        std::string got = exc != QL_OBJ_VOID ? exc_text(exc) : hex_bytes({buf.begin(), buf.begin() + c.len});
        EXPECT_EQ(got, c.expected) << c.value << " in " << c.len;
        EXPECT_EQ(buf[c.len], 0xAA) << "nothing written past the length";
    }
}

TEST_F(IntTest, FromBytes) {
    const byte bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    // The bytes are read as unsigned. Nine of them exceed 64 bits, so both byte orders are tried
    // on a value that no machine word can carry.
    EXPECT_EQ(text(ql_obj_int_from_bytes(true, 9, bytes), 16), "0x10203040506070809");
    EXPECT_EQ(text(ql_obj_int_from_bytes(false, 9, bytes), 16), "0x90807060504030201");
    EXPECT_EQ(ql_obj_int_from_bytes(true, 3, bytes), ql_obj_new_small_int(0x010203));
    // Only the first four of the nine bytes may be read, the last of them being the most
    // significant, which gives 0x04030201.
    EXPECT_EQ(text(ql_obj_int_from_bytes(false, 4, bytes), 16), "0x4030201");
    const byte top_bit[] = {0xff, 0xff, 0xff, 0xff};
    // A set top bit does not make the value negative: four ff bytes are 4294967295 and not -1.
    EXPECT_EQ(text(ql_obj_int_from_bytes(true, 4, top_bit)), "4294967295");
    const byte leading_zeros[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2a};
    // Ten bytes look too long for a small int, but the value decides: after nine zeros, 0x2a is 42
    // and must be stored as a small int.
    EXPECT_EQ(ql_obj_int_from_bytes(true, 10, leading_zeros), ql_obj_new_small_int(42));
    EXPECT_EQ(ql_obj_int_from_bytes(true, 0, bytes), ql_obj_new_small_int(0));
}

// A string with no base is read in base 10, so "-0x10" fails there and parses as -16 once base 0
// lets the prefix choose. A float loses its fraction, -2.9 giving -2. With two arguments the first
// must be a string: 5 with base 10 is a TypeError, although 5 alone is accepted.
TEST_F(IntTest, Constructor) {
    EXPECT_EQ(ql_obj_int_from_args(0, nullptr), ql_obj_new_small_int(0));
    struct {
        std::vector<ql_obj_t> args;
        const char *expected;
    } cases[] = {
        {{ql_obj_new_small_int(5)}, "5"},
        {{QL_CONST_TRUE}, "1"},
        {{ql_obj_new_float(-2.9f)}, "-2"},
        {{ql_obj_new_float(std::ldexp(1.5f, 70))}, "1770887431076116955136"},
        {{new_str("  12_3 ")}, "123"},
        {{new_str("-0x10")}, "ValueError: invalid syntax for integer with base 10"},
        {{new_str("-0x10"), ql_obj_new_small_int(0)}, "-16"},
        {{new_str("ff"), ql_obj_new_small_int(16)}, "255"},
        {{ql_obj_new_qstr(qstr_from_str("777")), ql_obj_new_small_int(8)}, "511"},
        {{new_str("1"), ql_obj_new_small_int(99)}, "ValueError: base must be 2-36"},
        {{ql_obj_new_small_int(5), ql_obj_new_small_int(10)}, "TypeError: can't convert int to int"},
        {{QL_CONST_NONE}, "TypeError: can't convert NoneType to int"},
    };
    for (const auto &c : cases) {
        std::string got;
        ql_obj_t exc = raised([&] { got = text(ql_obj_int_from_args(c.args.size(), c.args.data())); });
        // A raise leaves got empty, so the exception decides which of the two texts is compared.
        EXPECT_EQ(exc != QL_OBJ_VOID ? exc_text(exc) : got, c.expected);
    }
}

TEST_F(IntTest, OperandsOfOtherTypesAreHandedOn) {
    ql_obj_t big = num("0x10000000000");
    // A float operand: the float operation with this int as a float.
    EXPECT_EQ(ql_obj_float_get(ql_obj_int_binary_op(QL_BINARY_OP_INPLACE_ADD, big, ql_obj_new_float(0.5f))),
              std::ldexp(1.0f, 40));
    // A negative power is a float power.
    EXPECT_EQ(ql_obj_float_get(ql_obj_int_binary_op(QL_BINARY_OP_POWER, ql_obj_new_small_int(2),
                                                    ql_obj_new_small_int(-1))),
              0.5f);
    // int * sequence is the sequence's repetition.
    ql_obj_t s = new_str("ab");
    // Repetition builds a new string object, so the contents are compared and not the object
    // words.
    EXPECT_TRUE(ql_obj_equal(ql_obj_int_binary_op(QL_BINARY_OP_MULTIPLY, ql_obj_new_small_int(3), s), new_str("ababab")));
    // Other types are declined; bools count as 0 and 1.
    EXPECT_EQ(ql_obj_int_binary_op(QL_BINARY_OP_ADD, big, QL_CONST_NONE), QL_OBJ_VOID);
    EXPECT_EQ(text(ql_obj_int_binary_op(QL_BINARY_OP_ADD, big, QL_CONST_TRUE)), "1099511627777");
    // Reflected operators swap the operands.
    EXPECT_EQ(ql_obj_int_binary_op(QL_BINARY_OP_REVERSE_SUBTRACT, ql_obj_new_small_int(5), ql_obj_new_small_int(7)),
              ql_obj_new_small_int(2));
    // An operator that integers do not implement is declined with QL_OBJ_VOID, even between two
    // integers.
    EXPECT_EQ(ql_obj_int_binary_op(QL_BINARY_OP_IN, big, big), QL_OBJ_VOID);
}

// Both operands here are exact powers of two, 2^40 / 2^2 = 2^38, so rounding plays no part. A zero
// divisor raises and does not produce an infinity.
TEST_F(IntTest, TrueDivisionIsInFloats) {
    ql_obj_t q = ql_obj_int_binary_op(QL_BINARY_OP_TRUE_DIVIDE, num("0x10000000000"), ql_obj_new_small_int(4));
    EXPECT_EQ(ql_obj_float_get(q), std::ldexp(1.0f, 38));
    EXPECT_EQ(exc_text(raised([] {
                  ql_obj_int_binary_op(QL_BINARY_OP_TRUE_DIVIDE, ql_obj_new_small_int(1), ql_obj_new_small_int(0));
              })),
              "ZeroDivisionError: division by zero");
}

TEST_F(IntTest, ErrorMessages) {
    EXPECT_EQ(exc_text(raised([] {
                  ql_obj_int_binary_op(QL_BINARY_OP_LSHIFT, ql_obj_new_small_int(1), ql_obj_new_small_int(-1));
              })),
              "ValueError: negative shift count");
    EXPECT_EQ(exc_text(raised([] {
                  ql_obj_int_binary_op(QL_BINARY_OP_MODULO, num("0x10000000000"), ql_obj_new_small_int(0));
              })),
              "ZeroDivisionError: division by zero");
    // 2^32 does not fit a machine word, so the shift fails while converting its count, before
    // memory for such a result could be asked for.
    EXPECT_EQ(exc_text(raised([] {
                  ql_obj_int_binary_op(QL_BINARY_OP_LSHIFT, ql_obj_new_small_int(1), num("0x100000000"));
              })),
              overflow_text);
    // Shifting right by any huge count leaves the sign.
    EXPECT_EQ(ql_obj_int_binary_op(QL_BINARY_OP_RSHIFT, num("-0x10000000000"), num("0x100000000")),
              ql_obj_new_small_int(-1));
}

TEST_F(IntTest, PrintsInDecimal) {
    std::string out;
    // The lambda captures nothing, so it can serve as the plain function pointer the printer
    // takes; the string reaches it through data.
    ql_print_t print = {&out, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    ql_obj_print_helper(&print, num("-0x10000000000000000"), PRINT_REPR);
    EXPECT_EQ(out, "-18446744073709551616");
}
