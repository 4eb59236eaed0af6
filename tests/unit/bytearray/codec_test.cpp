// The binary value codec: sizes and alignments, packed fields in both byte
// orders, half floats, and range checks that leave memory untouched.
#include <cmath>
#include <cstring>

#include "bytearray_fixture.h"
#include "py/binary.h"
#include "py/objint.h"

using namespace bytearray_test;

namespace {

// The one size serves as both the expected item size in every mode and the expected native
// alignment, so a code whose alignment differed from its size would need a second field.
struct size_case_t {
    char code;
    size_t size;
};

// CPython's standard sizes; native mode uses the same sizes on this 32-bit
// machine (where 'l' is 4 bytes), aligned to the size.
const size_case_t size_cases[] = {
    {'b', 1}, {'B', 1}, {'h', 2}, {'H', 2}, {'i', 4}, {'I', 4}, {'l', 4},
    {'L', 4}, {'q', 8}, {'Q', 8}, {'f', 4}, {'d', 8}, {'e', 2}, {'x', 1},
};

// Packing loses precision, so the two directions have separate tables: 1e-5f packs to 0x00a8, but
// 0x00a8 does not unpack to exactly 1e-5f.
struct half_case_t {
    float value;
    uint16_t bits; // struct.pack('<e', value), except where noted
};

// Rounding 1.9999999f to ten mantissa bits gives 0x400, one more than fits, and 0x3c00 + 0x400 =
// 0x4000, which is 2.0. 65520 lies halfway between 65504, the largest finite half, and 65536, so
// rounding half up takes it to infinity.
const half_case_t pack_cases[] = {
    {1.9999999f, 0x4000}, // the rounding carry reaches the exponent
    {65504.0f, 0x7bff},
    {1.0f, 0x3c00},
    {0.1f, 0x2e66},
    {-0.0f, 0x8000},
    {0x1p-24f, 0x0001},
    {0x1p-14f, 0x0400},
    {0x1p-14f - 0x1p-24f, 0x03ff},
    {1e-5f, 0x00a8},
    {0x1p-149f, 0x0000},  // the smallest single subnormal
    {0x1p-26f, 0x0000},
    {0x1p-25f, 0x0001},   // half up (CPython rounds this tie to even: 0)
    {65520.0f, 0x7c00},   // beyond the range: infinity (CPython raises)
    {INFINITY, 0x7c00},
    {-INFINITY, 0xfc00},
};

// Every value here is exact in a half, so the results can be compared with ==. For 0xcbff the sign
// is set, the exponent is 18 - 15 = 3 and the mantissa is 1023/1024, giving -(1 + 1023/1024) * 8 =
// -15.9921875.
const half_case_t unpack_cases[] = {
    {0x1p-24f, 0x0001}, {0x1p-14f - 0x1p-24f, 0x03ff}, {0x1p-14f, 0x0400}, {INFINITY, 0x7c00},
    {-INFINITY, 0xfc00}, {65504.0f, 0x7bff},         {-15.9921875f, 0xcbff},
};

// The base and the cursor start at the same place, so the offset is zero and no order can add
// padding. The advanced cursor is dropped, and data must hold at least one whole item.
ql_obj_t unpack(char order, char code, const char *data) {
    const byte *p = (const byte *)data;
    return ql_binary_get_val(order, code, p, &p);
}

// The length of the result comes from the moved cursor, so comparing strings also checks how far
// the codec advanced. The buffer holds 8 bytes, the widest size in size_cases.
std::string pack(char order, char code, ql_obj_t val) {
    byte buf[8] = {};
    byte *p = buf;
    ql_binary_set_val(order, code, val, buf, &p);
    return std::string((const char *)buf, (size_t)(p - buf));
}

} // namespace

TEST_F(ArrayTest, SizesAndAlignmentInBothModes) {
    for (const size_case_t &c : size_cases) {
        // Zero matches no expected alignment, so a first call that left align unwritten would
        // show.
        size_t align = 0;
        EXPECT_EQ(ql_binary_get_size('@', c.code, &align), c.size) << c.code;
        EXPECT_EQ(align, c.size) << c.code;
        for (char order : {'<', '>'}) {
            EXPECT_EQ(ql_binary_get_size(order, c.code, &align), c.size) << c.code;
            EXPECT_EQ(align, 1u) << c.code;
        }
    }
    EXPECT_EQ(ql_binary_get_size('@', QL_BYTEARRAY_TYPECODE, nullptr), 1u);
    // The bytearray typecode has a size in native mode only; with an explicit byte order it is as
    // unknown as 'z'. The outer conversion merely gives the lambda an object to return.
    EXPECT_EQ(outcome([] { return small((ql_int_t)ql_binary_get_size('<', QL_BYTEARRAY_TYPECODE, nullptr)); }),
              "ValueError: bad typecode");
    EXPECT_EQ(outcome([] { return small((ql_int_t)ql_binary_get_size('@', 'z', nullptr)); }),
              "ValueError: bad typecode");
    EXPECT_EQ(outcome([] { return small((ql_int_t)ql_binary_get_size('!', 'b', nullptr)); }),
              "ValueError: bad typecode");
}

TEST_F(ArrayTest, HalfFloatsPackAndUnpack) {
    for (const half_case_t &c : pack_cases) {
        EXPECT_EQ(ql_binary_float_to_half(c.value), c.bits) << c.value;
    }
    for (const half_case_t &c : unpack_cases) {
        EXPECT_EQ(ql_binary_half_to_float(c.bits), c.value) << std::hex << c.bits;
    }
    // NaN equals nothing, itself included, so the bits are tested instead: the exponent must be
    // all ones and the mantissa nonzero, since a zero mantissa would mean infinity.
    uint16_t nan = ql_binary_float_to_half(NAN);
    EXPECT_EQ(nan & 0x7c00, 0x7c00);
    EXPECT_NE(nan & 0x3ff, 0);
    EXPECT_TRUE(std::isnan(ql_binary_half_to_float(0x7e00)));
    // Every finite half survives the round trip.
    for (uint32_t h = 0; h < 0x10000; h++) {
        // An exponent of all ones marks infinities and NaNs, which are skipped. Comparing bits
        // rather than floats keeps 0x8000, negative zero, distinct from 0x0000.
        if ((h & 0x7c00) != 0x7c00) {
            ASSERT_EQ(ql_binary_float_to_half(ql_binary_half_to_float((uint16_t)h)), h) << std::hex << h;
        }
    }
}

TEST_F(ArrayTest, FieldsFollowByteOrderAndSign) {
    // Expected bytes from CPython's struct.pack.
    EXPECT_EQ(pack('<', 'h', small(-2)), std::string("\xfe\xff", 2));
    EXPECT_EQ(pack('>', 'I', ql_obj_new_int_from_uint(0x01020304)), "\x01\x02\x03\x04");
    // A negative value must be sign-extended over all eight bytes, in either order; filling the
    // upper bytes with zeros would turn -2 into a large positive number.
    EXPECT_EQ(pack('>', 'q', small(-2)), std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8));
    EXPECT_EQ(pack('<', 'q', small(-2)), std::string("\xfe\xff\xff\xff\xff\xff\xff\xff", 8));
    // The length is passed explicitly because the zero bytes would otherwise end the string early.
    // 1.5 is exact in half, single and double, so these checks involve no rounding.
    EXPECT_EQ(pack('>', 'd', ql_obj_new_float(1.5f)), std::string("\x3f\xf8\0\0\0\0\0\0", 8));
    EXPECT_EQ(pack('<', 'd', ql_obj_new_float(1.5f)), std::string("\0\0\0\0\0\0\xf8\x3f", 8));
    EXPECT_EQ(pack('<', 'f', ql_obj_new_float(1.5f)), std::string("\0\0\xc0\x3f", 4));
    EXPECT_EQ(pack('>', 'e', ql_obj_new_float(1.5f)), std::string("\x3e\0", 2));

    EXPECT_EQ(repr(unpack('<', 'h', "\xfe\xff")), "-2");
    EXPECT_EQ(repr(unpack('>', 'H', "\xfe\xff")), "65279");
    EXPECT_EQ(repr(unpack('<', 'I', "\xff\xff\xff\xff")), "4294967295");
    EXPECT_EQ(repr(unpack('<', 'i', "\xff\xff\xff\x7f")), "2147483647");
    EXPECT_EQ(repr(unpack('<', 'Q', "\xff\xff\xff\xff\xff\xff\xff\xff")), "18446744073709551615");
    EXPECT_EQ(repr(unpack('>', 'q', "\x80\0\0\0\0\0\0\0")), "-9223372036854775808");
    EXPECT_EQ(ql_obj_float_get(unpack('>', 'd', "\x3f\xf8\0\0\0\0\0\0")), 1.5f);
    EXPECT_EQ(ql_obj_float_get(unpack('<', 'e', "\x00\x3e")), 1.5f);
    EXPECT_EQ(ql_obj_float_get(unpack('>', 'e', "\x3e\x00")), 1.5f);
}

TEST_F(ArrayTest, NativeFieldsAreAlignedFromTheBase) {
    byte buf[16] = {};
    // Starting at offset 1, a 4-byte item is padded to offset 4 and ends at 8. Offsets count from
    // buf, whatever address buf itself has.
    byte *p = buf + 1;
    ql_binary_set_val('@', 'i', small(7), buf, &p);
    EXPECT_EQ(p, buf + 8);
    EXPECT_EQ(buf[4], 7);
    const byte *q = buf + 1;
    EXPECT_EQ(repr(ql_binary_get_val('@', 'i', buf, &q)), "7");
    EXPECT_EQ(q, buf + 8);
    p = buf + 1;
    ql_binary_set_val('<', 'i', small(7), buf, &p); // standard: no padding
    EXPECT_EQ(p, buf + 5);
    EXPECT_EQ(buf[1], 7);
}

TEST_F(ArrayTest, ValuesOutOfRangeLeaveTheElement) {
    struct range_case_t {
        char code;
        ql_obj_t value;
        const char *expected;
    };
    const range_case_t cases[] = {
        {'B', small(256), "OverflowError: value must fit in 1 byte(s)"},
        {'b', small(-129), "OverflowError: value must fit in 1 byte(s)"},
        {'H', small(-1), "OverflowError: value must fit in 2 byte(s)"},
        {'h', small(32768), "OverflowError: value must fit in 2 byte(s)"},
        {'I', ql_obj_new_int_from_ll(1LL << 32), "OverflowError: value must fit in 4 byte(s)"},
        {'Q', small(-1), "OverflowError: value must fit in 8 byte(s)"},
        {'B', s("x"), "TypeError: can't convert str to int"},
    };
    for (const range_case_t &c : cases) {
        byte items[16];
        // The write goes to index 1, which for 'Q' is bytes 8 to 15, so sixteen bytes cover the
        // widest case. Checking all of them shows that neither the element nor its neighbours were
        // partly written before the error.
        memset(items, 0x5a, sizeof(items));
        EXPECT_EQ(outcome([&] {
                      ql_binary_set_val_array(c.code, items, 1, c.value);
                      return QL_CONST_NONE;
                  }),
                  c.expected)
            << c.code;
        for (byte v : items) {
            ASSERT_EQ(v, 0x5a) << c.code;
        }
    }
    byte items[8];
    // This value needs more than 32 bits, so both halves of the 8-byte element have to be stored
    // and read back.
    ql_binary_set_val_array('q', items, 0, ql_obj_new_int_from_ll(-(1LL << 40)));
    EXPECT_EQ(repr(ql_binary_get_val_array('q', items, 0)), "-1099511627776");
    ql_binary_set_val_array('d', items, 0, ql_obj_new_float(0.25f));
    EXPECT_EQ(ql_obj_float_get(ql_binary_get_val_array('d', items, 0)), 0.25f);
}
