// Adler-32 and CRC-32 against published check values, and in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/deflate/checksum.h"

namespace {

const uint8_t *bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

}  // namespace

TEST(DeflateChecksum, KnownValues) {
    EXPECT_EQ(deflate_crc32(DEFLATE_CRC32_INIT, bytes("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(deflate_adler32(DEFLATE_ADLER32_INIT, bytes("Wikipedia"), 9), 0x11E60398u);
    EXPECT_EQ(deflate_crc32(DEFLATE_CRC32_INIT, nullptr, 0), 0u);
    EXPECT_EQ(deflate_adler32(DEFLATE_ADLER32_INIT, nullptr, 0), 1u);
}

// Long runs of 0xFF push Adler-32's sums furthest before they are reduced.
TEST(DeflateChecksum, PiecewiseEqualsWhole) {
    std::vector<uint8_t> data(100000, 0xFF);
    for (size_t i = 0; i < data.size(); i += 7) {
        data[i] = uint8_t(i * 31);
    }
    uint32_t a_whole = deflate_adler32(DEFLATE_ADLER32_INIT, data.data(), data.size());
    uint32_t c_whole = deflate_crc32(DEFLATE_CRC32_INIT, data.data(), data.size());
    // Reference Adler-32, reducing after every byte.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(a_whole, b << 16 | a);
    for (size_t step : {1u, 255u, 5552u, 7000u}) {
        uint32_t adler = DEFLATE_ADLER32_INIT, crc = DEFLATE_CRC32_INIT;
        for (size_t at = 0; at < data.size(); at += step) {
            size_t n = std::min(step, data.size() - at);
            adler = deflate_adler32(adler, data.data() + at, n);
            crc = deflate_crc32(crc, data.data() + at, n);
        }
        EXPECT_EQ(adler, a_whole) << step;
        EXPECT_EQ(crc, c_whole) << step;
    }
}
