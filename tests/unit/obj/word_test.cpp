// The object word: every example encoding, the classification order, the
// small-int range and the float round trip.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "obj_fixture.h"
#include "py/obj.h"

namespace {

// The encodings are constant expressions, so tables in flash can use them.
static_assert(ql_obj_new_float(0.0f) == 0x80800002);
// A small int has 31 bits of value in the 32-bit word; for -1 those are all ones, and so is the
// bit left over.
static_assert(ql_obj_new_small_int(-1) == 0xFFFFFFFF);
// The number of an immediate sits above the low four bits 0xE: 0x0E holds 0, 0x1E holds 1 and 0x3E
// holds 3.
static_assert(QL_CONST_NONE == 0x0E && QL_CONST_FALSE == 0x1E && QL_CONST_TRUE == 0x3E);

enum kind_t { SMALL_INT, POINTER, QSTR, IMMEDIATE, FLOAT };

// Asks the predicates in a fixed order and takes the first that holds. Float comes last and is
// still checked, so a word that no predicate accepts fails the test, although FLOAT is returned.
kind_t kind_of(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        return SMALL_INT;
    }
    if (ql_obj_is_obj(o)) {
        return POINTER;
    }
    if (ql_obj_is_qstr(o)) {
        return QSTR;
    }
    if (ql_obj_is_immediate_obj(o)) {
        return IMMEDIATE;
    }
    EXPECT_TRUE(ql_obj_is_float(o)) << std::hex << o;
    return FLOAT;
}

float from_bits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

struct float_case {
    float value;
    ql_obj_t word;
};

TEST(ObjWord, FloatExamplesEncodeAndDecodeExactly) {
    const float inf = std::numeric_limits<float>::infinity();
    // Each word is the float's bits plus 0x80800002, modulo 2^32. 1.0 is 0x3F800000 and gives
    // 0xC0000002; infinity is 0x7F800000, and the sum wraps to 0x00000002.
    const float_case cases[] = {
        {0.0f, 0x80800002}, {1.0f, 0xC0000002}, {-1.0f, 0x40000002}, {inf, 0x00000002}, {-inf, 0x80000002},
        {1.5f, 0xC0400002}, {-0.0f, 0x00800002},
    };
    for (const float_case &c : cases) {
        ql_obj_t word = ql_obj_new_float(c.value);
        EXPECT_EQ(word, c.word) << c.value;
        EXPECT_EQ(kind_of(word), FLOAT) << c.value;
        float back = ql_obj_float_get(word);
        // Compared as bits because 0.0 == -0.0 holds for floats, and a lost sign would go unseen.
        EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(c.value)) << c.value;
    }
}

// Every NaN, whatever its sign and payload, becomes the one quiet NaN; a
// payload with bit 2 set would otherwise read back as a qstr or immediate.
TEST(ObjWord, EveryNanBecomesTheCanonicalNan) {
    // In 0x7F800001 the whole payload lies in the two bits that the word cannot hold; simply
    // dropping them would turn this NaN into infinity.
    const uint32_t nans[] = {0x7FC00000, 0xFFC00000, 0x7F800001, 0x7F800004, 0x7F800006, 0x7FFFFFFF, 0xFF80000E,
                             0x7FA00006, 0xFFFFFFFC};
    for (uint32_t bits : nans) {
        ql_obj_t word = ql_obj_new_float(from_bits(bits));
        EXPECT_EQ(word, QL_OBJ_FLOAT_NAN) << std::hex << bits;
        EXPECT_EQ(kind_of(word), FLOAT) << std::hex << bits;
        // A NaN never equals itself, so only its bits can be compared.
        EXPECT_EQ(std::bit_cast<uint32_t>(ql_obj_float_get(word)), 0x7FC00000u);
    }
}

// The two lost bits are filled with a copy of the two above them.
TEST(ObjWord, FloatRoundTripFollowsTheCopyRule) {
    // A fixed seed and unsigned arithmetic that wraps give the same 200000 patterns on each run,
    // so a failure can be repeated.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; i++) {
        state = state * 1664525u + 1013904223u;
        uint32_t bits = state;
        float f = from_bits(bits);
        // A NaN does not follow the copy rule, since its payload is replaced as a whole.
        if (std::isnan(f)) {
            continue;
        }
        ql_obj_t word = ql_obj_new_float(f);
        ASSERT_EQ(kind_of(word), FLOAT) << std::hex << bits;
        // Bits ending in 0110 keep 01 on top and copy it below, so they read back ending in 0101.
        uint32_t expected = (bits & ~3u) | ((bits >> 2) & 3u);
        ASSERT_EQ(std::bit_cast<uint32_t>(ql_obj_float_get(word)), expected) << std::hex << bits;
    }
    // Values whose two lowest bits already copy the two above are exact.
    EXPECT_EQ(std::bit_cast<uint32_t>(ql_obj_float_get(ql_obj_new_float(from_bits(0x3F80000F)))), 0x3F80000Fu);
    // Ending in 1101, this value is not exact: the copy of 11 turns it into 1111.
    EXPECT_EQ(std::bit_cast<uint32_t>(ql_obj_float_get(ql_obj_new_float(from_bits(0x3F80000D)))), 0x3F80000Fu);
}

TEST(ObjWord, ImmediatesAndQstrs) {
    const struct {
        ql_obj_t word;
        kind_t kind;
    } cases[] = {
        {QL_CONST_NONE, IMMEDIATE},        {QL_CONST_FALSE, IMMEDIATE},      {QL_CONST_TRUE, IMMEDIATE},
        {ql_obj_new_qstr(0), QSTR},        {ql_obj_new_qstr(17), QSTR},      {ql_obj_new_qstr((1u << 19) - 1), QSTR},
        {ql_obj_new_small_int(0), SMALL_INT}, {QL_OBJ_SIGNAL, POINTER},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kind_of(c.word), c.kind) << std::hex << c.word;
    }
    EXPECT_EQ(ql_obj_qstr_value(ql_obj_new_qstr(216)), 216u);
    // 0x3E >> 4 is 3.
    EXPECT_EQ(ql_obj_immediate_obj_value(QL_CONST_TRUE), 3u);
}

TEST(ObjWord, SmallIntRange) {
    const struct {
        ql_int_t value;
        bool fits;
    } cases[] = {
        {0, true},           {1073741823, true},  {-1073741824, true}, {1073741824, false},
        {-1073741825, false}, {INT32_MAX, false},  {INT32_MIN, false},  {-1, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ql_small_int_fits(c.value), c.fits) << c.value;
        // Only values that fit are encoded; a larger one has no room for its top bit in the word.
        if (c.fits) {
            ql_obj_t word = ql_obj_new_small_int(c.value);
            EXPECT_TRUE(ql_obj_is_small_int(word));
            EXPECT_EQ(ql_obj_small_int_value(word), c.value);
        }
    }
    EXPECT_TRUE(ql_small_int_fits_unsigned(0x3FFFFFFF));
    EXPECT_FALSE(ql_small_int_fits_unsigned(0x40000000));
    // With its top bit set this would be negative as a signed int, so the unsigned check has to
    // refuse it by size.
    EXPECT_FALSE(ql_small_int_fits_unsigned(0x80000000));
}

class ObjWordTypes : public ObjTest {};

// Small ints, qstrs, immediates and floats carry no object header, so their type has to come from
// the word itself. None and the two bools are all immediates, yet need different types, so the
// kind alone is not enough. The NaN row makes sure its word is still taken for a float.
TEST_F(ObjWordTypes, EachKindHasItsType) {
    const struct {
        ql_obj_t word;
        const ql_obj_type_t *type;
    } cases[] = {
        {ql_obj_new_small_int(-5), &ql_type_int},
        {ql_obj_new_qstr(QL_QSTR___init__), &ql_type_str},
        {ql_obj_new_qstr(QL_QSTR_NoneType), &ql_type_str}, // an odd id: bit 4 set
        {QL_CONST_NONE, &ql_type_NoneType},
        {QL_CONST_FALSE, &ql_type_bool},
        {QL_CONST_TRUE, &ql_type_bool},
        {ql_obj_new_float(2.5f), &ql_type_float},
        {ql_obj_new_float(NAN), &ql_type_float},
        {QL_CONST_ELLIPSIS, &ql_type_singleton},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ql_obj_get_type(c.word), c.type) << std::hex << c.word;
    }
    EXPECT_STREQ(ql_obj_get_type_str(QL_CONST_NONE), "NoneType");
}

} // namespace
