// Integer text: bases, prefixes, case, grouping, and the buffer the
// formatter swaps in for long numbers.
#include <cstring>

#include "int_fixture.h"
#include "py/gc.h"
#include "py/print.h"

using namespace int_test;

namespace {

// One call of the formatter. `base_char` sets the case of digits above 9, and a `comma` of 0 turns
// grouping off.
struct format_case_t {
    const char *value;
    int base;
    const char *prefix;
    char base_char;
    char comma;
    const char *expected;
};

// Groups are counted from the right, three digits in decimal and four in hex, and the sign and
// prefix stay outside them: 0x12345678 becomes 1234_5678, and with sign and prefix -0x1234_5678.
const format_case_t format_cases[] = {
    {"1234567", 10, nullptr, 'a', ',', "1,234,567"},
    {"0x12345678", 16, nullptr, 'a', '_', "1234_5678"},
    {"-0x12345678", 16, "0x", 'a', '_', "-0x1234_5678"},
    {"123", 10, nullptr, 'a', ',', "123"},
    {"1000", 10, nullptr, 'a', ',', "1,000"},
    {"-100000", 10, nullptr, 'a', ',', "-100,000"},
    {"0", 2, "0b", 'a', 0, "0b0"},
    {"-255", 16, nullptr, 'A', 0, "-FF"},
    {"0x10000000000000000000000000", 10, nullptr, 'a', 0, "1267650600228229401496703205376"},
    {"0x10000000000000000000000000", 36, nullptr, 'a', 0, "3ewfdnca0n6ld1ggvfgg"},
    {"-0x400000000000000000", 8, "0o", 'a', 0, "-0o200000000000000000000000"},
    {"0x10000000005", 2, "0b", 'a', 0, "0b10000000000000000000000000000000000000101"},
    {"0x10000000000000000", 10, nullptr, 'a', ',', "18,446,744,073,709,551,616"},
    {"-0x400000000000000000", 16, nullptr, 'a', '_', "-40_0000_0000_0000_0000"},
    {"-0x40000000", 10, nullptr, 'a', 0, "-1073741824"},
};

// Collects printer output, appending because one number may arrive in several pieces. `print`
// holds this object's address, so a copy would write into the original's text.
struct capture_t {
    std::string text;
    ql_print_t print{this, [](void *data, const char *str, size_t len) {
                         static_cast<capture_t *>(data)->text.append(str, len);
                     }};
};

} // namespace

TEST_F(IntTest, FormatsInAnyBase) {
    for (const format_case_t &c : format_cases) {
        char stack_buf[16];
        char *buf = stack_buf;
        size_t buf_size = sizeof(stack_buf);
        size_t len = 0;
        char *str = ql_obj_int_formatted(&buf, &buf_size, &len, num(c.value), c.base, c.prefix, c.base_char, c.comma);
        EXPECT_EQ(std::string(str, len), c.expected) << c.value << " base " << c.base;
        EXPECT_EQ(strlen(str), len) << "NUL-terminated";
        // `buf_size` is updated along with `buf`, so this holds for a swapped buffer too and
        // leaves room for the NUL.
        EXPECT_LT(len, buf_size);
        // The 31 digits of 2 to the power 100 need 32 bytes and cannot stay in the 16 on the
        // stack. Nothing is demanded of texts that would fit.
        if (len + 1 > sizeof(stack_buf)) {
            EXPECT_NE(buf, stack_buf) << "a long text gets its own buffer";
        }
    }
}

// The width counts the whole text, sign and prefix included: 0xff in width 6 gets two spaces, and
// -42 gets three zeros between sign and digits.
TEST_F(IntTest, PrintsThroughThePaddingPrinter) {
    struct {
        const char *value;
        unsigned base;
        unsigned flags;
        char fill;
        int width;
        const char *expected;
    } cases[] = {
        {"1234567", 10, ql_print_flag_group(','), ' ', 0, "1,234,567"},
        {"0x12345678", 16, ql_print_flag_group('_'), ' ', 0, "1234_5678"},
        {"0x10000000000", 10, 0, '0', 20, "00000001099511627776"},
        {"-0x10000000000", 10, QL_PRINT_FLAG_PLUS_SIGN | ql_print_flag_group(','), ' ', 0, "-1,099,511,627,776"},
        {"0x10000000000", 10, QL_PRINT_FLAG_PLUS_SIGN, ' ', 0, "+1099511627776"},
        {"-42", 10, QL_PRINT_FLAG_ZEROS_AFTER_SIGN, '0', 6, "-00042"},
        {"255", 16, QL_PRINT_FLAG_BASE_PREFIX, ' ', 6, "  0xff"},
    };
    for (const auto &c : cases) {
        capture_t out;
        ql_print_ql_int(&out.print, num(c.value), c.base, 'a', c.flags, c.fill, c.width, 0);
        EXPECT_EQ(out.text, c.expected) << c.value;
    }
}

TEST_F(IntTest, SmallValuesFormatWithoutTheHeap) {
    gc_lock(); // any allocation would now raise MemoryError
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t len = 0;
    // Catching the exception here makes sure gc_unlock() is reached even if the formatter raises.
    // The text is 11 characters plus NUL, so the 16 bytes suffice.
    ql_obj_t exc = raised([&] {
        ql_obj_int_formatted(&buf, &buf_size, &len, ql_obj_new_small_int(QL_SMALL_INT_MIN), 10, nullptr, 'a', 0);
    });
    gc_unlock();
    EXPECT_EQ(exc, QL_OBJ_VOID);
    EXPECT_EQ(std::string(buf, len), "-1073741824");
}
