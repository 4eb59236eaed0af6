// Hand-made streams: every failure class, and the rare but valid code
// shapes that encoders seldom produce.
#include <gtest/gtest.h>

#include <string>

#include "bit_writer.h"
#include "deflate_driver.h"

using namespace deflate_test;

namespace {

uint32_t adler32(const Bytes &data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

uint32_t crc32(const Bytes &data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int i = 0; i < 8; i++) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

void put32(Bytes &b, uint32_t v, bool big_endian) {
    for (int i = 0; i < 4; i++) {
        b.push_back(uint8_t(v >> (big_endian ? 24 - 8 * i : 8 * i)));
    }
}

Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A zlib stream around `raw`, whose content is `data`.
Bytes zlib_stream(const Bytes &raw, const Bytes &data, uint32_t adler_xor = 0) {
    Bytes s = concat({0x78, 0x9C}, raw);
    put32(s, adler32(data) ^ adler_xor, true);
    return s;
}

// A zlib header with CMF and FLG, FCHECK set to make it a multiple of 31.
Bytes zlib_header(uint8_t cmf, uint8_t flg) {
    flg &= 0xE0;
    flg |= uint8_t(31 - (cmf << 8 | flg) % 31) % 31;
    return {cmf, flg};
}

Bytes gzip_header(uint8_t flags, const Bytes &fields = {}) {
    return concat({0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 255}, fields);
}

Bytes gzip_stream(const Bytes &raw, const Bytes &data, uint32_t crc_xor = 0,
                  uint32_t size_add = 0) {
    Bytes s = concat(gzip_header(0), raw);
    put32(s, crc32(data) ^ crc_xor, false);
    put32(s, uint32_t(data.size()) + size_add, false);
    return s;
}

// The raw stream of one fixed block holding "hello".
Bytes fixed_hello() {
    BitWriter w;
    fixed_block_header(w, true);
    for (char ch : std::string("hello")) {
        fixed_litlen(w, uint8_t(ch));
    }
    fixed_litlen(w, 256);
    return w.data();
}

// A dynamic block whose literal/length code gives `litlen_lengths` and
// distance code `dist_lengths`, then the symbols given (a distance symbol
// follows each length symbol in `symbols` as the next entry).
Bytes dynamic_stream(const std::vector<uint8_t> &litlen_lengths,
                     const std::vector<uint8_t> &dist_lengths,
                     const std::vector<unsigned> &symbols) {
    BitWriter w;
    dynamic_block_header(w, true, litlen_lengths, dist_lengths);
    std::vector<uint32_t> litlen = canonical_codes(litlen_lengths);
    std::vector<uint32_t> dist = canonical_codes(dist_lengths);
    bool distance_next = false;
    for (unsigned s : symbols) {
        if (distance_next) {
            w.code(dist[s], dist_lengths[s]);
            distance_next = false;
        } else {
            w.code(litlen[s], litlen_lengths[s]);
            distance_next = s > 256;
        }
    }
    return w.data();
}

// A complete literal/length code: 'a' 'b' 'c' in two bits, end of block and
// symbol 257 (length 3) in three.
std::vector<uint8_t> small_litlen() {
    std::vector<uint8_t> lengths(258, 0);
    lengths['a'] = 2;
    lengths['b'] = 2;
    lengths['c'] = 2;
    lengths[256] = 3;
    lengths[257] = 3;
    return lengths;
}

struct ErrorCase {
    const char *name;
    deflate_container_t container;
    Bytes stream;
    deflate_status_t expected;
};

std::vector<ErrorCase> error_cases() {
    const auto RAW = DEFLATE_CONTAINER_RAW;
    const auto ZLIB = DEFLATE_CONTAINER_ZLIB;
    const auto GZIP = DEFLATE_CONTAINER_GZIP;
    Bytes hello = text("hello");
    std::vector<ErrorCase> cases;
    auto add = [&](const char *name, deflate_container_t c, Bytes s, deflate_status_t e) {
        cases.push_back({name, c, std::move(s), e});
    };

    add("zlib check bits", ZLIB, {0x78, 0x9D, 0x03, 0x00}, DEFLATE_ERR_HEADER);
    add("zlib method 7", ZLIB, concat(zlib_header(0x77, 0), fixed_hello()), DEFLATE_ERR_HEADER);
    add("zlib window 64 KiB", ZLIB, concat(zlib_header(0x88, 0), fixed_hello()),
        DEFLATE_ERR_HEADER);
    add("zlib preset dictionary", ZLIB, concat(zlib_header(0x78, 0x20), {0, 0, 0, 1}),
        DEFLATE_ERR_DICTIONARY);
    add("gzip ID1", GZIP, {0x1E, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}, DEFLATE_ERR_HEADER);
    add("gzip ID2", GZIP, {0x1F, 0x8C, 8, 0, 0, 0, 0, 0, 0, 3}, DEFLATE_ERR_HEADER);
    add("gzip method 7", GZIP, {0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 3}, DEFLATE_ERR_HEADER);
    for (uint8_t flag : {0x20, 0x40, 0x80}) {
        add("gzip reserved flag", GZIP, gzip_header(flag), DEFLATE_ERR_HEADER);
    }
    {
        Bytes header = gzip_header(0x0A, text("name"));
        header.push_back(0);
        uint16_t wrong = uint16_t(crc32(header) ^ 1);
        header.push_back(uint8_t(wrong));
        header.push_back(uint8_t(wrong >> 8));
        add("gzip header CRC", GZIP, concat(header, fixed_hello()), DEFLATE_ERR_HEADER_CHECKSUM);
    }

    add("block type 3", RAW, {0x07}, DEFLATE_ERR_BLOCK_TYPE);
    {
        BitWriter w;
        stored_block(w, false, hello);
        w.bits(1, 1).bits(3, 2);
        add("block type 3 after a block", RAW, w.data(), DEFLATE_ERR_BLOCK_TYPE);
    }
    for (auto [len, nlen] : {std::pair{5, 0}, {0, 0}, {0xFFFF, 0xFFFF}, {5, 0xFFFB}}) {
        BitWriter w;
        stored_block_nlen(w, true, uint16_t(len), uint16_t(nlen));
        w.bytes(Bytes(5, 'x'));
        add("stored LEN/NLEN", RAW, w.data(), DEFLATE_ERR_STORED_LENGTH);
    }

    {
        // Complete codes, but over more symbols than there are.
        std::vector<uint8_t> litlen(255, 8);
        litlen.insert(litlen.end(), {9, 9});
        litlen.resize(287, 0);
        BitWriter w;
        dynamic_block_header(w, true, litlen, {1});
        add("287 literal/length codes", RAW, w.data(), DEFLATE_ERR_CODE_LENGTHS);
        std::vector<uint8_t> dist(30, 5);
        dist.push_back(4);
        BitWriter v;
        dynamic_block_header(v, true, small_litlen(), dist);
        add("31 distance codes", RAW, v.data(), DEFLATE_ERR_CODE_LENGTHS);
    }
    {
        BitWriter w;
        std::vector<uint8_t> length_code(19, 0);
        length_code[0] = length_code[1] = length_code[2] = 1;
        dynamic_block_header(w, true, 257, 1, {}, length_code);
        add("code-length code over-subscribed", RAW, w.data(), DEFLATE_ERR_CODE_LENGTHS);
        length_code.assign(19, 0);
        length_code[0] = 1;
        length_code[8] = 2;
        BitWriter v;
        dynamic_block_header(v, true, 257, 1, {}, length_code);
        add("code-length code incomplete", RAW, v.data(), DEFLATE_ERR_CODE_LENGTHS);
        BitWriter u;
        dynamic_block_header(u, true, 257, 1, {}, std::vector<uint8_t>(19, 0));
        add("code-length code empty", RAW, u.data(), DEFLATE_ERR_CODE_LENGTHS);
    }
    {
        std::vector<uint8_t> litlen = small_litlen();
        litlen['d'] = 1;
        add("literal/length over-subscribed", RAW, dynamic_stream(litlen, {1, 1}, {}),
            DEFLATE_ERR_CODE_LENGTHS);
        litlen = small_litlen();
        litlen[257] = 0;
        add("literal/length incomplete", RAW, dynamic_stream(litlen, {1, 1}, {}),
            DEFLATE_ERR_CODE_LENGTHS);
        litlen.assign(257, 0);
        litlen[256] = 2;
        add("literal/length single code of two bits", RAW, dynamic_stream(litlen, {1, 1}, {}),
            DEFLATE_ERR_CODE_LENGTHS);
        litlen[256] = 1;
        BitWriter w;
        dynamic_block_header(w, true, litlen, {1, 1});
        w.code(1, 1);
        add("unused code of a one-code literal/length set", RAW, w.data(), DEFLATE_ERR_SYMBOL);
        litlen = small_litlen();
        litlen[256] = 0;
        litlen['d'] = 3;
        add("no end-of-block code", RAW, dynamic_stream(litlen, {1, 1}, {}),
            DEFLATE_ERR_CODE_LENGTHS);
        add("distance over-subscribed", RAW, dynamic_stream(small_litlen(), {1, 1, 1}, {}),
            DEFLATE_ERR_CODE_LENGTHS);
        add("distance incomplete, two codes", RAW, dynamic_stream(small_litlen(), {1, 2}, {}),
            DEFLATE_ERR_CODE_LENGTHS);
        add("distance single code of two bits", RAW, dynamic_stream(small_litlen(), {0, 2}, {}),
            DEFLATE_ERR_CODE_LENGTHS);
    }
    {
        BitWriter w;
        dynamic_block_header(w, true, 257, 1, {{16, 0}});
        add("repeat with nothing before", RAW, w.data(), DEFLATE_ERR_CODE_LENGTHS);
        BitWriter v;
        dynamic_block_header(v, true, 257, 1, {{18, 127}, {18, 127}});
        add("repeat past the last length", RAW, v.data(), DEFLATE_ERR_CODE_LENGTHS);
        BitWriter u;
        dynamic_block_header(u, true, 258, 4, {{18, 127}, {18, 107}, {1}, {1}, {1}, {16, 3}});
        add("repeat of previous past the end", RAW, u.data(), DEFLATE_ERR_CODE_LENGTHS);
    }

    for (unsigned symbol : {286u, 287u}) {
        BitWriter w;
        fixed_block_header(w, true);
        fixed_litlen(w, 'a');
        fixed_litlen(w, symbol);
        add("fixed length symbol 286/287", RAW, w.data(), DEFLATE_ERR_SYMBOL);
    }
    for (unsigned symbol : {30u, 31u}) {
        BitWriter w;
        fixed_block_header(w, true);
        fixed_litlen(w, 'a');
        fixed_litlen(w, 257);
        fixed_distance(w, symbol);
        add("fixed distance symbol 30/31", RAW, w.data(), DEFLATE_ERR_SYMBOL);
    }
    {
        // One distance code: code 0 stands for distance 1, code 1 for nothing.
        BitWriter w;
        dynamic_block_header(w, true, small_litlen(), {1});
        std::vector<uint32_t> codes = canonical_codes(small_litlen());
        w.code(codes['a'], 2).code(codes[257], 3).code(1, 1);
        add("unused code of a one-code distance set", RAW, w.data(), DEFLATE_ERR_SYMBOL);
        add("length with no distance code", RAW,
            dynamic_stream(small_litlen(), {0}, {'a', 257, 0}), DEFLATE_ERR_SYMBOL);
    }

    {
        BitWriter w;
        fixed_block_header(w, true);
        fixed_litlen(w, 257);
        fixed_distance(w, 0);
        add("distance 1 with no output", RAW, w.data(), DEFLATE_ERR_DISTANCE);
    }
    {
        BitWriter w;
        fixed_block_header(w, true);
        fixed_litlen(w, 'a');
        fixed_litlen(w, 257);
        fixed_distance(w, 1);
        add("distance 2 after one byte", RAW, w.data(), DEFLATE_ERR_DISTANCE);
    }
    {
        // 32768 back, one byte short of it.
        BitWriter w;
        stored_block(w, false, Bytes(32767, 'z'));
        fixed_block_header(w, true);
        fixed_litlen(w, 257);
        fixed_distance(w, 29);
        w.bits(8191, 13);
        add("distance 32768 after 32767 bytes", RAW, w.data(), DEFLATE_ERR_DISTANCE);
    }

    add("zlib Adler-32", ZLIB, zlib_stream(fixed_hello(), hello, 0x100), DEFLATE_ERR_CHECKSUM);
    add("gzip CRC-32", GZIP, gzip_stream(fixed_hello(), hello, 0x80000000),
        DEFLATE_ERR_CHECKSUM);
    add("gzip ISIZE", GZIP, gzip_stream(fixed_hello(), hello, 0, 1), DEFLATE_ERR_LENGTH);
    add("gzip ISIZE high bits", GZIP, gzip_stream(fixed_hello(), hello, 0, 1u << 31),
        DEFLATE_ERR_LENGTH);

    add("raw empty input", RAW, {}, DEFLATE_ERR_TRUNCATED);
    add("zlib empty input", ZLIB, {}, DEFLATE_ERR_TRUNCATED);
    add("gzip empty input", GZIP, {}, DEFLATE_ERR_TRUNCATED);
    return cases;
}

}  // namespace

TEST(DeflateErrors, EachFailureClass) {
    for (const ErrorCase &c : error_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_whole(c.stream, c.container).status, c.expected);
        // The outcome does not depend on where the decoder had to stop.
        EXPECT_EQ(decode_trickle(c.stream, c.container).status, c.expected);
    }
}

// Every proper prefix of a stream is cut short: with the end announced it is
// truncated, without it the decoder waits for more.
TEST(DeflateErrors, EveryPrefixIsTruncated) {
    Bytes hello = text("hello");
    BitWriter w;
    stored_block(w, false, hello);
    dynamic_block_header(w, false, small_litlen(), {1});
    std::vector<uint32_t> codes = canonical_codes(small_litlen());
    w.code(codes['a'], 2).code(codes[257], 3).code(0, 1).code(codes[256], 3);
    fixed_block_header(w, true);
    fixed_litlen(w, 256);
    Bytes raw = w.data();
    Bytes gzip = gzip_header(0x1E, {4, 0, 'a', 'b', 'c', 'd', 'n', 0, 'c', 0});
    uint32_t header_crc = crc32(gzip);
    gzip = concat(gzip, {uint8_t(header_crc), uint8_t(header_crc >> 8)});
    gzip = concat(gzip, raw);
    Bytes content = concat(hello, text("aaaa"));
    put32(gzip, crc32(content), false);
    put32(gzip, uint32_t(content.size()), false);
    struct {
        deflate_container_t container;
        Bytes stream;
    } streams[] = {
        {DEFLATE_CONTAINER_RAW, raw},
        {DEFLATE_CONTAINER_ZLIB, zlib_stream(raw, content)},
        {DEFLATE_CONTAINER_GZIP, gzip},
    };
    for (const auto &s : streams) {
        Decoded whole = decode_whole(s.stream, s.container);
        ASSERT_EQ(whole.status, DEFLATE_DONE);
        ASSERT_EQ(whole.out, content);
        for (size_t n = 0; n < s.stream.size(); n++) {
            SCOPED_TRACE(n);
            Bytes prefix(s.stream.begin(), s.stream.begin() + long(n));
            EXPECT_EQ(decode_whole(prefix, s.container).status, DEFLATE_ERR_TRUNCATED);
            Decoder decoder(s.container);
            Bytes out(64);
            deflate_io_t io = {prefix.data(), prefix.size(), false, out.data(), out.size()};
            EXPECT_EQ(deflate_decoder_run(decoder.get(), &io), DEFLATE_NEED_INPUT);
            EXPECT_EQ(io.in_len, 0u);
        }
    }
}

TEST(DeflateErrors, OutcomeIsFinal) {
    Bytes stream = zlib_stream(fixed_hello(), text("hello"));
    Decoder decoder(DEFLATE_CONTAINER_ZLIB);
    Bytes out(16);
    deflate_io_t io = {stream.data(), stream.size(), true, out.data(), out.size()};
    ASSERT_EQ(deflate_decoder_run(decoder.get(), &io), DEFLATE_DONE);
    Bytes more = {1, 2, 3};
    io = {more.data(), more.size(), true, out.data(), out.size()};
    EXPECT_EQ(deflate_decoder_run(decoder.get(), &io), DEFLATE_DONE);
    EXPECT_EQ(io.in_len, 3u);
    EXPECT_EQ(deflate_decoder_output_length(decoder.get()), 5u);

    Bytes bad = {0x07, 0x00};
    Decoder failed(DEFLATE_CONTAINER_RAW);
    io = {bad.data(), bad.size(), true, out.data(), out.size()};
    ASSERT_EQ(deflate_decoder_run(failed.get(), &io), DEFLATE_ERR_BLOCK_TYPE);
    Bytes good = fixed_hello();
    io = {good.data(), good.size(), true, out.data(), out.size()};
    EXPECT_EQ(deflate_decoder_run(failed.get(), &io), DEFLATE_ERR_BLOCK_TYPE);
    EXPECT_EQ(io.in_len, good.size());
}

// A buffer given back smaller than the output it must hold would let copies
// read outside it.
TEST(DeflateErrors, ShrunkenBufferIsRefused) {
    Bytes stream = fixed_hello();
    Decoder decoder(DEFLATE_CONTAINER_RAW);
    Bytes out(3);
    deflate_io_t io = {stream.data(), stream.size(), true, out.data(), out.size()};
    ASSERT_EQ(deflate_decoder_run(decoder.get(), &io), DEFLATE_NEED_OUTPUT);
    io.out_size = 2;
    EXPECT_EQ(deflate_decoder_run(decoder.get(), &io), DEFLATE_ERR_BUFFER);
}

struct ValidCase {
    const char *name;
    Bytes stream;
    Bytes expected;
};

TEST(DeflateValid, RareButValidShapes) {
    std::vector<ValidCase> cases;
    {
        BitWriter w;
        dynamic_block_header(w, true, small_litlen(), {1});
        std::vector<uint32_t> codes = canonical_codes(small_litlen());
        w.code(codes['a'], 2).code(codes['b'], 2).code(codes[257], 3).code(0, 1);
        w.code(codes[256], 3);
        cases.push_back({"one distance code", w.data(), text("abbbb")});
    }
    {
        // An empty block whose only literal/length code is end-of-block in
        // one bit, then a stored block after it.
        std::vector<uint8_t> litlen(257, 0);
        litlen[256] = 1;
        BitWriter w;
        dynamic_block_header(w, false, litlen, {0});
        w.code(0, 1);
        stored_block(w, true, text("ok"));
        cases.push_back({"lone end-of-block code", w.data(), text("ok")});
    }
    cases.push_back({"no distance codes", dynamic_stream(small_litlen(), {0}, {'c', 'a', 256}),
                     text("ca")});
    {
        // A run of zeros from the last literal/length into the distances.
        std::vector<LengthItem> items = {{18, 'a' - 11}, {2},  {2},    {2},  {18, 138 - 11},
                                         {18, 18 - 11},  {3},  {3},    {17, 0}, {1}, {1}};
        BitWriter w;
        dynamic_block_header(w, true, 259, 4, items);
        w.code(0b00, 2).code(0b01, 2).code(0b10, 2);  // a b c
        w.code(0b111, 3).code(0, 1);                  // length 3, distance symbol 2
        w.code(0b110, 3);
        cases.push_back({"repeat across the two codes", w.data(), text("abcabc")});
    }
    {
        BitWriter w;
        stored_block(w, false, {});
        stored_block(w, false, text("abc"));
        fixed_block_header(w, false);
        fixed_litlen(w, 260);  // length 6
        fixed_distance(w, 2);  // distance 3, reaching into the stored block
        fixed_litlen(w, 256);
        fixed_block_header(w, true);
        fixed_litlen(w, 256);
        cases.push_back({"back-reference across blocks", w.data(), text("abcabcabc")});
    }
    {
        BitWriter w;
        stored_block(w, false, Bytes(32768, 'z'));
        fixed_block_header(w, true);
        fixed_litlen(w, 'y');
        fixed_litlen(w, 285);  // length 258
        fixed_distance(w, 29);
        w.bits(8191, 13);      // distance 32768
        fixed_litlen(w, 256);
        Bytes expected(32768, 'z');
        expected.push_back('y');
        expected.insert(expected.end(), 258, 'z');
        cases.push_back({"distance 32768", w.data(), expected});
    }
    for (const ValidCase &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded whole = decode_whole(c.stream, DEFLATE_CONTAINER_RAW);
        EXPECT_EQ(whole.status, DEFLATE_DONE);
        EXPECT_EQ(whole.out, c.expected);
        EXPECT_EQ(whole.consumed, c.stream.size());
        Decoded trickle = decode_trickle(c.stream, DEFLATE_CONTAINER_RAW);
        EXPECT_EQ(trickle.status, DEFLATE_DONE);
        EXPECT_EQ(trickle.out, c.expected);
    }
}
