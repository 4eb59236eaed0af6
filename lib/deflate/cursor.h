// The decoder's working view of one call: unread input, the bit buffer and
// the output buffer.  Internal to the kit.
//
// DEFLATE packs data elements from the least significant bit of each byte.
// `bitbuf` holds the next `bitcount` input bits, first bit in bit 0, and is
// zero above them, so a table lookup on fewer bits than a code needs sees
// zeros, never stale bits.  Bytes are pulled one at a time only when the
// element being read needs them, which keeps bitcount below 8 between
// elements: the input pointer stays exact, and at a byte boundary the bit
// buffer is empty.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct deflate_cursor_t {
    const uint8_t *in;
    size_t in_len;
    uint32_t bitbuf;
    unsigned bitcount;
    uint8_t *out;
    size_t out_size;
    size_t out_len;
};

// Up to 16 bits are asked for at once, so the buffer never holds more than 23.
inline constexpr unsigned DEFLATE_BITS_MAX = 16;

inline bool deflate_pull_byte(deflate_cursor_t *c) {
    if (c->in_len == 0) {
        return false;
    }
    c->bitbuf |= uint32_t(*c->in++) << c->bitcount;
    c->in_len--;
    c->bitcount += 8;
    return true;
}

// True when `n` (at most DEFLATE_BITS_MAX) bits are buffered.
inline bool deflate_need_bits(deflate_cursor_t *c, unsigned n) {
    while (c->bitcount < n) {
        if (!deflate_pull_byte(c)) {
            return false;
        }
    }
    return true;
}

inline void deflate_drop_bits(deflate_cursor_t *c, unsigned n) {
    c->bitbuf >>= n;
    c->bitcount -= n;
}

// Takes `n` buffered bits as a number, first bit least significant.
inline unsigned deflate_take_bits(deflate_cursor_t *c, unsigned n) {
    unsigned value = c->bitbuf & ((1u << n) - 1);
    deflate_drop_bits(c, n);
    return value;
}

// Skips to the next byte boundary of the input.
inline void deflate_align_to_byte(deflate_cursor_t *c) {
    deflate_drop_bits(c, c->bitcount & 7);
}

inline size_t deflate_room(const deflate_cursor_t *c) {
    return c->out_size - c->out_len;
}
