// Canonical prefix codes: construction from code lengths, and decoding.
// Internal to the kit.
//
// A code is given by one length (0 to 15 bits, 0 = symbol unused) per
// symbol; codes of equal length are consecutive numbers in symbol order, and
// shorter codes come first.  Decoding looks the next `fast_bits` input bits up
// in `fast`, whose entries hold (symbol << 4 | code length) for every code
// no longer than that (one entry per possible continuation) and 0 elsewhere.
// Longer codes are rare and are found by walking the canonical code length by
// length with `count` and `symbol`, which keeps the tables small: a few
// hundred bytes instead of a full 15-bit table.
#pragma once

#include <stdint.h>

#include "lib/deflate/cursor.h"

inline constexpr unsigned DEFLATE_CODE_BITS_MAX = 15;

// Storage of a code over at most `Symbols` symbols.
template <unsigned Symbols, unsigned FastBits>
struct deflate_code_table_t {
    uint16_t count[DEFLATE_CODE_BITS_MAX + 1];  // codes of each length; [0] unused
    uint16_t symbol[Symbols];                   // used symbols by (length, value)
    uint16_t fast[1u << FastBits];
    uint8_t max_len;                            // longest code, 0 when none is used
};

// The tables of one code, as the builder and decoder see them.
struct deflate_code_t {
    uint16_t *count;
    uint16_t *symbol;
    uint16_t *fast;
    uint8_t *max_len;
    unsigned fast_bits;
};

template <unsigned Symbols, unsigned FastBits>
inline deflate_code_t deflate_code_of(deflate_code_table_t<Symbols, FastBits> *table) {
    return {table->count, table->symbol, table->fast, &table->max_len, FastBits};
}

enum deflate_code_shape_t {
    DEFLATE_CODE_COMPLETE,  // every bit string of 15 bits starts with a code
    DEFLATE_CODE_SPARSE,    // complete, or no code at all, or one code of one bit
};

// Builds the tables for `n` symbols with the given code lengths (each 0-15).
// False when the lengths over-subscribe the code space or leave it
// incompletely used in a way `shape` does not allow.
bool deflate_code_build(const deflate_code_t *code, const uint8_t *lengths, unsigned n,
                        deflate_code_shape_t shape);

inline constexpr int DEFLATE_CODE_NEED_INPUT = -1;  // the code continues past the input
inline constexpr int DEFLATE_CODE_INVALID = -2;     // the bits match no code

// Decodes one symbol and consumes its bits, or consumes nothing and returns
// one of the two values above.
int deflate_code_decode(const deflate_code_t *code, deflate_cursor_t *c);
