// The code format on its own: varints, the prelude's interleaved fields and
// the line-number table.
#include <random>

#include "emit_fixture.h"

namespace {

// The encoder gives back the number of bytes written, so buf plus that count is the end of the
// range. The braces pick the iterator-pair constructor, since a pointer doesn't convert to a byte
// element.
std::vector<uint8_t> encode_uint(ql_uint_t v) {
    byte buf[QL_VARINT_MAX_BYTES];
    return {buf, buf + ql_encode_uint(v, buf)};
}
std::vector<uint8_t> encode_sint(ql_int_t v) {
    byte buf[QL_VARINT_MAX_BYTES];
    return {buf, buf + ql_encode_sint(v, buf)};
}

// Groups of seven bits go out highest first, with 0x80 set on each byte but the last: 300 is 2 *
// 128 + 44, hence 82 2C. The pairs 127 and 128, 16383 and 16384 sit on either side of an added
// group.
TEST(Varint, UnsignedEncodings) {
    struct {
        ql_uint_t value;
        const char *bytes;
    } cases[] = {{0, "00"}, {1, "01"}, {127, "7F"}, {128, "81 00"}, {300, "82 2C"}, {16383, "FF 7F"},
                 {16384, "81 80 00"}, {0xFFFFFFFF, "8F FF FF FF 7F"}};
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes = encode_uint(c.value);
        EXPECT_EQ(hex(bytes), c.bytes) << c.value;
        const byte *p = bytes.data();
        EXPECT_EQ(ql_decode_uint(&p), c.value);
        // The decoder moves p itself, and a reader of consecutive varints goes on from there, so
        // it must stop exactly one past the last byte.
        EXPECT_EQ(p, bytes.data() + bytes.size());
    }
}

// Bit six of the first byte is the sign, so a value takes another group when its own top bit would
// be misread. 64 in one byte would be 40, which already means -64, so it becomes 80 40. -65 is -1
// * 128 + 63, hence FF 3F.
TEST(Varint, SignedEncodingsKeepTheSignInBitSix) {
    struct {
        ql_int_t value;
        const char *bytes;
    } cases[] = {{0, "00"},      {-1, "7F"},         {63, "3F"},           {-64, "40"},
                 {64, "80 40"},  {-65, "FF 3F"},     {8191, "BF 7F"},      {-8192, "C0 00"},
                 {8192, "80 C0 00"}, {QL_SMALL_INT_MAX, "83 FF FF FF 7F"}, {QL_SMALL_INT_MIN, "FC 80 80 80 00"}};
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes = encode_sint(c.value);
        EXPECT_EQ(hex(bytes), c.bytes) << c.value;
        const byte *p = bytes.data();
        EXPECT_EQ(ql_decode_sint(&p), c.value);
        EXPECT_EQ(p, bytes.data() + bytes.size());
    }
}

TEST(Varint, SignedRoundTripAcrossTheSmallIntRange) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<ql_int_t> dist(QL_SMALL_INT_MIN, QL_SMALL_INT_MAX);
    for (int i = 0; i < 20000; i++) {
        // Most uniform draws over this range need the full five bytes. Shifting the first half
        // right by 0 to 30 bits spreads them over the shorter lengths as well; the shift keeps the
        // sign.
        ql_int_t v = i < 10000 ? dist(rng) >> (i % 31) : dist(rng);
        std::vector<uint8_t> bytes = encode_sint(v);
        const byte *p = bytes.data();
        ASSERT_EQ(ql_decode_sint(&p), v);
        // Fewest groups: dropping the first would change the value.
        if (bytes.size() > 1) {
            // A first group of nothing but sign bits is redundant only if the next group's bit six
            // repeats that sign. In 80 40 the first group is zero but the next has bit six set, so
            // it has to stay.
            bool sign = (bytes[0] & 0x40) != 0;
            bool next_sign = (bytes[1] & 0x40) != 0;
            ASSERT_FALSE((bytes[0] & 0x7F) == (sign ? 0x7F : 0x00) && sign == next_sign) << v;
        }
    }
}

TEST(Prelude, SignatureRoundTrip) {
    const ql_bc_signature_t cases[] = {
        {1, 0, 0, 0, 0, 0},
        {16, 1, 0, 3, 0, 0}, // the one-byte limit
        {17, 0, 0, 0, 0, 0},
        {5, 2, QL_SCOPE_FLAG_GENERATOR, 2, 0, 1},
        {9, 0, QL_SCOPE_FLAG_VARARGS | QL_SCOPE_FLAG_VARKEYWORDS, 4, 2, 2},
        {3, 0, QL_SCOPE_FLAG_DEFKWARGS, 1, 3, 0},
        {2, 0, QL_SCOPE_FLAG_ASYNC | QL_SCOPE_FLAG_GENERATOR, 0, 0, 0},
        {300, 7, QL_SCOPE_FLAG_SIGNATURE_MASK, 255, 255, 255},
        {65535, 255, 0x1F, 1000, 1000, 1000},
    };
    for (const ql_bc_signature_t &sig : cases) {
        byte buf[QL_BC_SIGNATURE_MAX_BYTES + 1];
        // A marker just past the longest signature allowed; it must still be there after the
        // encoder has run, even for the widest fields.
        buf[QL_BC_SIGNATURE_MAX_BYTES] = 0x5A;
        size_t len = ql_bc_encode_signature(&sig, buf);
        ASSERT_LE(len, QL_BC_SIGNATURE_MAX_BYTES);
        const byte *p = buf;
        ql_bc_signature_t out;
        ql_bc_decode_signature(&p, &out);
        EXPECT_EQ(p, buf + len);
        EXPECT_EQ(out.n_state, sig.n_state);
        EXPECT_EQ(out.n_exc_stack, sig.n_exc_stack);
        EXPECT_EQ(out.scope_flags, sig.scope_flags);
        EXPECT_EQ(out.n_pos_args, sig.n_pos_args);
        EXPECT_EQ(out.n_kwonly_args, sig.n_kwonly_args);
        EXPECT_EQ(out.n_def_pos_args, sig.n_def_pos_args);
        EXPECT_EQ(buf[QL_BC_SIGNATURE_MAX_BYTES], 0x5A);
    }
    // The typical function fits one byte; anything more takes further bytes.
    byte buf[QL_BC_SIGNATURE_MAX_BYTES];
    // These values fill all seven payload bits: n_state is stored less one, so 16 takes four bits
    // as 15, n_exc_stack takes one bit and n_pos_args two. One more in any of them needs a second
    // byte.
    ql_bc_signature_t typical = {16, 1, 0, 3, 0, 0};
    EXPECT_EQ(ql_bc_encode_signature(&typical, buf), 1u);
    EXPECT_EQ(buf[0], 0x7F);
    // n_def_pos_args has no room in the first byte, so even a single default sets 0x80 there and
    // adds a byte.
    ql_bc_signature_t with_default = {1, 0, 0, 1, 0, 1};
    EXPECT_EQ(ql_bc_encode_signature(&with_default, buf), 2u);
    EXPECT_EQ(hex({buf, buf + 2}), "81 01");
}

// Signatures of every length the fields can give: each field on its own
// and all together, with values of up to 16 bits.
TEST(Prelude, SignatureRoundTripRandom) {
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; i++) {
        // The widths 1 to 16 and the seven choices of "only" share no common factor, so each width
        // meets each choice within 112 rounds.
        unsigned bits = 1 + i % 16;
        // Masks the generator's raw output rather than using a distribution, so a failing i gives
        // the same signature with any standard library.
        auto field = [&](unsigned width) { return (size_t)(rng() & ((1u << width) - 1)); };
        ql_bc_signature_t sig = {1 + field(bits), field(bits), (unsigned)field(5), field(bits), field(bits), field(bits)};
        int only = i % 7; // 0-5: keep one field, 6: keep them all
        if (only != 6) {
            // The order here gives "only" its meaning: 0 to 3 index this array, while 4 and 5
            // stand for the two fields handled separately below. With 4 or 5 the loop clears all
            // four.
            size_t *fields[] = {&sig.n_exc_stack, &sig.n_pos_args, &sig.n_kwonly_args, &sig.n_def_pos_args};
            for (int k = 0; k < 4; k++) {
                if (k != only) {
                    *fields[k] = 0;
                }
            }
            if (only != 4) {
                sig.scope_flags = 0;
            }
            if (only != 5) {
                // The smallest n_state is 1, not 0, because the encoding stores it less one.
                sig.n_state = 1;
            }
        }
        byte buf[QL_BC_SIGNATURE_MAX_BYTES];
        size_t len = ql_bc_encode_signature(&sig, buf);
        const byte *p = buf;
        ql_bc_signature_t out;
        ql_bc_decode_signature(&p, &out);
        ASSERT_EQ(p, buf + len);
        ASSERT_EQ(out.n_state, sig.n_state) << i;
        ASSERT_EQ(out.n_exc_stack, sig.n_exc_stack) << i;
        ASSERT_EQ(out.scope_flags, sig.scope_flags) << i;
        ASSERT_EQ(out.n_pos_args, sig.n_pos_args) << i;
        ASSERT_EQ(out.n_kwonly_args, sig.n_kwonly_args) << i;
        ASSERT_EQ(out.n_def_pos_args, sig.n_def_pos_args) << i;
    }
}

TEST(Prelude, SizeRoundTrip) {
    // The pairs 63 and 64, 4095 and 4096 lie on either side of six and twelve bits, where the info
    // size outgrows a byte's share.
    const size_t infos[] = {0, 1, 63, 64, 4095, 4096, 100000};
    const size_t cells[] = {0, 1, 2, 5, 255};
    for (size_t n_info : infos) {
        for (size_t n_cell : cells) {
            byte buf[QL_BC_SIZE_MAX_BYTES];
            size_t len = ql_bc_encode_size(n_info, n_cell, buf);
            const byte *p = buf;
            size_t i, c;
            ql_bc_decode_size(&p, &i, &c);
            EXPECT_EQ(p, buf + len);
            EXPECT_EQ(i, n_info);
            EXPECT_EQ(c, n_cell);
        }
    }
    byte buf[QL_BC_SIZE_MAX_BYTES];
    EXPECT_EQ(ql_bc_encode_size(5, 1, buf), 1u);
    // 0x0B is 5 << 1 | 1: the cell count's bit lies below the bits of the info size.
    EXPECT_EQ(buf[0], 0x0B);
}

// The table for a list of (bytes, lines) advances.
std::vector<uint8_t> line_table(std::initializer_list<std::pair<size_t, size_t>> advances) {
    std::vector<uint8_t> out;
    for (auto [b, l] : advances) {
        // The encoder subtracts what each entry covers from b and l, which are copies, so the loop
        // ends once both are used up. An advance of 40 bytes and 1 line takes two rounds: 31 bytes
        // and no lines, then 9 bytes and 1 line.
        while (b > 0 || l > 0) {
            byte entry[2];
            size_t n = ql_bc_encode_line_entry(&b, &l, entry);
            out.insert(out.end(), entry, entry + n);
        }
    }
    return out;
}

TEST(LineTable, EntryForms) {
    EXPECT_EQ(hex(line_table({{0, 1}})), "20");
    // A short entry holds the bytes in its low five bits and the lines in the two above: 0x65 is 3
    // << 5 | 5.
    EXPECT_EQ(hex(line_table({{5, 3}})), "65");
    EXPECT_EQ(hex(line_table({{2, 6}})), "62 60");         // l <= 6: short entries
    EXPECT_EQ(hex(line_table({{2, 7}})), "82 07");         // otherwise one long one
    EXPECT_EQ(hex(line_table({{3, 100}})), "83 64");       // a jump of 100 lines: one entry
    // A long entry has 0x80 set, four bits of bytes and eleven of lines, the top three in the
    // first byte. F3 FF is 3 bytes and 2047 lines; B0 B9 adds the other 953.
    EXPECT_EQ(hex(line_table({{3, 3000}})), "F3 FF B0 B9"); // 3000 lines: two
    EXPECT_EQ(hex(line_table({{40, 1}})), "1F 29");        // no lines while b > 31
    EXPECT_EQ(hex(line_table({{20, 10}})), "74 80 07"); // b > 15: short entries
}

TEST(LineTable, LookupFollowsTheEntries) {
    // Lines 1 @0, 2 @4, 102 @10, 3102 @12.
    std::vector<uint8_t> t = line_table({{4, 1}, {6, 100}, {2, 3000}});
    const byte *top = t.data() + t.size();
    // Offsets on both sides of each step: an entry's lines count from the offset its bytes reach,
    // not before. Past the last step the last line holds.
    struct {
        size_t offset, line;
    } cases[] = {{0, 1}, {3, 1}, {4, 2}, {9, 2}, {10, 102}, {11, 102}, {12, 3102}, {500, 3102}};
    for (const auto &c : cases) {
        EXPECT_EQ(ql_bc_get_line(t.data(), top, c.offset), c.line) << c.offset;
    }
}

TEST(LineTable, LookupStopsAtTheEndOfTheTable) {
    // Exactly sized heap copies, so any read past the end is caught.
    std::vector<uint8_t> full = line_table({{2, 1}, {1, 2000}});
    // The table is 22 F1 D0, so a cut of 2 leaves a long entry without its second byte.
    for (size_t cut = 0; cut <= full.size(); cut++) {
        uint8_t *table = new uint8_t[cut + 1];
        memcpy(table, full.data(), cut);
        size_t line = ql_bc_get_line(table, table + cut, 1000);
        EXPECT_GE(line, 1u);
        EXPECT_LE(line, 2002u);
        delete[] table;
    }
    // A table of nothing but a truncated two-byte entry.
    uint8_t *lone = new uint8_t[1]{0xFF};
    // An entry that isn't complete adds nothing, so the line stays at the initial 1.
    EXPECT_EQ(ql_bc_get_line(lone, lone + 1, 100), 1u);
    delete[] lone;
}

} // namespace
