// Small helpers shared by the whole interpreter core.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/qlconfig.h"

typedef unsigned char byte;
typedef unsigned int uint;

// A Unicode code point (or a byte, for bytes objects).
typedef uint32_t unichar;

#define QL_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define QL_NORETURN [[noreturn]]
#define QL_LIKELY(x) __builtin_expect(!!(x), 1)
#define QL_UNLIKELY(x) __builtin_expect(!!(x), 0)

template <typename T>
constexpr T ql_min(T a, T b) { return a < b ? a : b; }
template <typename T>
constexpr T ql_max(T a, T b) { return a > b ? a : b; }

// ---- UTF-8 -----------------------------------------------------------------
// A byte 10xxxxxx continues a character; a lead byte 110xxxxx, 1110xxxx or
// 11110xxx announces one, two or three continuation bytes.

constexpr bool utf8_is_continuation(byte b) { return (b & 0xC0) == 0x80; }

// Bytes needed to encode code point c (1 to 4).
constexpr size_t utf8_encoded_len(unichar c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of c to out (room for 4 bytes); returns its length.
constexpr size_t utf8_encode(unichar c, byte *out) {
    size_t n = utf8_encoded_len(c);
    if (n == 1) {
        out[0] = (byte)c;
        return 1;
    }
    constexpr byte lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t i = n - 1; i > 0; i--) {
        out[i] = (byte)(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = (byte)(lead[n] | c);
    return n;
}
