// Adler-32 and CRC-32 of the decoded output.  Internal to the kit.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t DEFLATE_ADLER32_INIT = 1;
inline constexpr uint32_t DEFLATE_CRC32_INIT = 0;

// Both continue a running value: f(f(init, a), b) == f(init, a + b).
uint32_t deflate_adler32(uint32_t adler, const uint8_t *data, size_t n);
uint32_t deflate_crc32(uint32_t crc, const uint8_t *data, size_t n);
