// vstr: the growth rule, insertion and cutting at the edges, UTF-8, and
// fixed buffers that never overflow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "obj_fixture.h"
#include "py/objexcept.h"
#include "py/vstr.h"

namespace {

// Each test drives one vstr through a chain of calls and checks the text, and often the length and
// capacity too. The calls share that vstr, so a step starts from what the step before left behind.
// Heap buffers, a caller's fixed buffer and a scratch buffer are covered in turn, because they
// differ in what happens when the text no longer fits.
class Vstr : public ObjTest {};

std::string text(const vstr_t &v) {
    return std::string(v.buf, v.len);
}

TEST_F(Vstr, GrowthRule) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u); // at least one byte
    // Appending n bytes beyond the capacity gives ((len + n + 16) & ~7) + 8.
    const struct {
        size_t add;
        size_t len_after;
        size_t alloc_after;
    } steps[] = {
        {1, 1, 1},    // fits
        {1, 2, 24},   // (2 + 16) & ~7 = 16, + 8
        {22, 24, 24}, // exactly full
        {1, 25, 48},  // (25 + 16) & ~7 = 40, + 8
        {100, 125, 144},
    };
    // The rows run on one vstr and depend on their order. The last starts at length 25: 25 + 100 +
    // 16 = 141, & ~7 = 136, + 8 = 144.
    for (const auto &step : steps) {
        vstr_add_len(&v, step.add);
        EXPECT_EQ(v.len, step.len_after);
        EXPECT_EQ(v.alloc, step.alloc_after) << "after adding " << step.add;
    }
    // extend grows by exactly the amount and returns the new space.
    char *old_end = v.buf + v.alloc;
    // Kept as a number because extending may move the buffer; the new space is then checked as an
    // offset from the current buf.
    size_t old_alloc = v.alloc;
    char *space = vstr_extend(&v, 3);
    EXPECT_EQ(v.alloc, old_alloc + 3);
    EXPECT_EQ(space - v.buf, (ptrdiff_t)old_alloc);
    (void)old_end;
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(Vstr, NullTerminatorExtendsOnlyWhenFull) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "abc");
    // Three characters leave the fourth byte for the terminator, so the capacity stays 4. With
    // "abcd" the buffer is full and grows by one byte, which len does not count.
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abc");
    EXPECT_EQ(v.alloc, 4u);
    vstr_add_byte(&v, 'd');
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abcd");
    EXPECT_EQ(v.alloc, 5u);
    EXPECT_EQ(v.len, 4u);

    vstr_init_len(&v, 6);
    EXPECT_EQ(v.len, 6u);
    EXPECT_EQ(v.alloc, 7u);
}

TEST_F(Vstr, CharsAreUtf8) {
    const struct {
        unichar c;
        const char *utf8;
    } cases[] = {{'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}};
    for (const auto &c : cases) {
        vstr_t v;
        vstr_init(&v, 1);
        vstr_add_char(&v, c.c);
        EXPECT_EQ(text(v), c.utf8);
        // Inserting puts the whole encoding at the position.
        vstr_reset(&v);
        vstr_add_str(&v, "xy");
        // The tail must move by the encoded size, not by one: for 0x20AC the "y" goes three bytes
        // up.
        vstr_ins_char(&v, 1, c.c);
        EXPECT_EQ(text(v), std::string("x") + c.utf8 + "y");
    }
}

TEST_F(Vstr, InsertAndCutClampToTheLength) {
    vstr_t v;
    vstr_init(&v, 2);
    vstr_add_str(&v, "abc");
    vstr_ins_byte(&v, 0, '<');
    vstr_ins_byte(&v, 100, '>'); // beyond the end: appends
    vstr_ins_char(&v, 100, 0xE9);
    EXPECT_EQ(text(v), "<abc>\xC3\xA9");

    const struct {
        size_t pos;
        size_t n;
        const char *after;
    } cuts[] = {
        {9, 1, "0123456789"}, // at or past the end: nothing
        {10, 5, "0123456789"},
        {8, 5, "01234567"},   // reaches the end: truncates
        {2, 3, "0156789"},
        {0, 10, ""},
        {3, SIZE_MAX, "012"},
    };
    for (const auto &cut : cuts) {
        vstr_reset(&v);
        vstr_add_str(&v, "0123456789");
        // The row with pos 9 does not cut at 9, which would remove the last digit. It cuts and
        // restores the '9', then cuts at 10, the exact length, where nothing may change.
        if (cut.pos == 9) {
            vstr_cut_tail_bytes(&v, 1);
            vstr_add_byte(&v, '9');
            vstr_cut_out_bytes(&v, 10, cut.n);
        } else {
            // For the SIZE_MAX row pos + n wraps round to 2, so the clamp cannot rest on that
            // plain sum.
            vstr_cut_out_bytes(&v, cut.pos, cut.n);
        }
        EXPECT_EQ(text(v), cut.after) << cut.pos << "+" << cut.n;
    }
    // Only "012" is left from the last row; taking 99 from an unsigned length of 3 must stop at 0,
    // not wrap.
    vstr_cut_tail_bytes(&v, 99);
    EXPECT_EQ(v.len, 0u);
}

TEST_F(Vstr, FixedBufferRaisesAndNeverOverruns) {
    char storage[8];
    // The vstr is told of 4 bytes only, so the other four '#' show a write past its end.
    memset(storage, '#', sizeof(storage));
    vstr_t v;
    vstr_init_fixed_buf(&v, 4, storage);
    vstr_add_str(&v, "abcd");
    ql_obj_t exc = obj_test::raised([&] { vstr_add_byte(&v, 'e'); });
    ASSERT_NE(exc, QL_OBJ_VOID);
    EXPECT_EQ(obj_test::exc_text(exc), "RuntimeError: ");
    EXPECT_TRUE(obj_test::raised([&] { vstr_add_str(&v, "xyz"); }));
    EXPECT_TRUE(obj_test::raised([&] { vstr_ins_char(&v, 0, 0x20AC); }));
    // The terminator would need a fifth byte, so even this call raises.
    EXPECT_TRUE(obj_test::raised([&] { vstr_null_terminated_str(&v); }));
    // The failed insert at position 0 must not have shifted the text before it raised.
    EXPECT_EQ(std::string(storage, 8), "abcd####");
    EXPECT_EQ(v.len, 4u);
    vstr_clear(&v); // leaves the caller's buffer alone
}

TEST_F(Vstr, ScratchBufferMovesToTheHeapWhenOutgrown) {
    char storage[8];
    memset(storage, '#', sizeof(storage));
    vstr_t v;
    vstr_init_scratch_buf(&v, 4, storage);
    vstr_add_str(&v, "abcd");
    EXPECT_EQ(v.buf, storage);
    vstr_add_str(&v, "efghij"); // no longer fits: the text moves, the buffer is left as it was
    EXPECT_NE(v.buf, storage);
    EXPECT_FALSE(v.fixed_buf);
    EXPECT_EQ(text(v), "abcdefghij");
    EXPECT_EQ(std::string(storage, 8), "abcd####");
    vstr_ins_byte(&v, 0, '>');
    EXPECT_EQ(std::string(vstr_null_terminated_str(&v)), ">abcdefghij");
    vstr_clear(&v);
}

TEST_F(Vstr, PrintSinkAppends) {
    vstr_t v;
    ql_print_t print;
    vstr_init_print(&v, 4, &print);
    // Six characters into a capacity of 4, so the sink has to grow the buffer while printing.
    ql_printf(&print, "%s-%d", "abc", 42);
    EXPECT_EQ(text(v), "abc-42");
    vstr_t *heap_vstr = vstr_new(0);
    vstr_add_strn(heap_vstr, "xyz", 2);
    EXPECT_EQ(text(*heap_vstr), "xy");
    vstr_free(heap_vstr);
}

} // namespace
