// Adler-32 and CRC-32.
#include "lib/deflate/checksum.h"

// Computes the two running check values: Adler-32 as a pair of sums reduced modulo 65521, and
// CRC-32 with one table lookup per byte, from a table built at compile time. Neither function
// keeps state, so a caller continues by passing the last result back in.
static constexpr uint32_t ADLER_MOD = 65521;
// The most bytes whose sums cannot overflow 32 bits before reduction.
static constexpr size_t ADLER_RUN_MAX = 5552;

uint32_t deflate_adler32(uint32_t adler, const uint8_t *data, size_t n) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (n > 0) {
        size_t run = n < ADLER_RUN_MAX ? n : ADLER_RUN_MAX;
        n -= run;
        while (run-- > 0) {
            a += *data++;
            b += a;
        }
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return b << 16 | a;
}

// The reflected polynomial 0xEDB88320, one table entry per byte value.
struct crc32_table_t {
    uint32_t entry[256];
};

static constexpr crc32_table_t make_crc32_table() {
    crc32_table_t table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        table.entry[i] = crc;
    }
    return table;
}

static constexpr crc32_table_t CRC32_TABLE = make_crc32_table();

uint32_t deflate_crc32(uint32_t crc, const uint8_t *data, size_t n) {
    // Undoes the complement made on return, so a returned value can be continued.
    crc = ~crc;
    while (n-- > 0) {
        crc = CRC32_TABLE.entry[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}
