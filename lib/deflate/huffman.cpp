// Canonical prefix codes: construction and decoding.
#include "lib/deflate/huffman.h"

#include <string.h>

static unsigned reverse_bits(unsigned value, unsigned n) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < n; i++) {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
    }
    return reversed;
}

bool deflate_code_build(const deflate_code_t *code, const uint8_t *lengths, unsigned n,
                        deflate_code_shape_t shape) {
    uint16_t *count = code->count;
    memset(count, 0, sizeof(uint16_t) * (DEFLATE_CODE_BITS_MAX + 1));
    for (unsigned s = 0; s < n; s++) {
        count[lengths[s]]++;
    }
    count[0] = 0;

    // `left` is the number of unused codes of the current length.
    int left = 1;
    unsigned used = 0;
    unsigned max_len = 0;
    for (unsigned len = 1; len <= DEFLATE_CODE_BITS_MAX; len++) {
        left = (left << 1) - count[len];
        if (left < 0) {
            return false;
        }
        if (count[len] != 0) {
            max_len = len;
            used += count[len];
        }
    }
    if (left > 0) {
        bool sparse = used == 0 || (used == 1 && count[1] == 1);
        if (shape != DEFLATE_CODE_SPARSE || !sparse) {
            return false;
        }
    }
    *code->max_len = uint8_t(max_len);

    // Sorted symbols, and the first code of each length.
    uint16_t offset[DEFLATE_CODE_BITS_MAX + 1];
    uint16_t next_code[DEFLATE_CODE_BITS_MAX + 1];
    offset[1] = 0;
    next_code[1] = 0;
    for (unsigned len = 1; len < DEFLATE_CODE_BITS_MAX; len++) {
        offset[len + 1] = uint16_t(offset[len] + count[len]);
        next_code[len + 1] = uint16_t((next_code[len] + count[len]) << 1);
    }

    unsigned fast_size = 1u << code->fast_bits;
    memset(code->fast, 0, sizeof(uint16_t) * fast_size);
    for (unsigned s = 0; s < n; s++) {
        unsigned len = lengths[s];
        if (len == 0) {
            continue;
        }
        code->symbol[offset[len]++] = uint16_t(s);
        unsigned bits = next_code[len]++;
        if (len <= code->fast_bits) {
            // Input bits arrive first bit lowest: the table is indexed by the
            // code reversed, repeated for every continuation after it.
            uint16_t entry = uint16_t(s << 4 | len);
            for (unsigned i = reverse_bits(bits, len); i < fast_size; i += 1u << len) {
                code->fast[i] = entry;
            }
        }
    }
    return true;
}

// Walks the canonical code one bit at a time: at each length the codes are
// the `count[len]` numbers from `first`, and their symbols follow `index` in
// the sorted list.
static int decode_slow(const deflate_code_t *code, deflate_cursor_t *c) {
    unsigned bits = 0;
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= *code->max_len; len++) {
        if (len > c->bitcount) {
            return DEFLATE_CODE_NEED_INPUT;
        }
        bits |= (c->bitbuf >> (len - 1)) & 1;
        unsigned count = code->count[len];
        if (bits - first < count) {
            deflate_drop_bits(c, len);
            return code->symbol[index + bits - first];
        }
        index += count;
        first = (first + count) << 1;
        bits <<= 1;
    }
    return DEFLATE_CODE_INVALID;
}

int deflate_code_decode(const deflate_code_t *code, deflate_cursor_t *c) {
    unsigned mask = (1u << code->fast_bits) - 1;
    for (;;) {
        // Bits not yet pulled read as zeros; an entry found with them is
        // only right when its code fits in the bits really buffered.
        unsigned entry = code->fast[c->bitbuf & mask];
        unsigned len = entry & 15;
        if (len != 0) {
            if (len <= c->bitcount) {
                deflate_drop_bits(c, len);
                return int(entry >> 4);
            }
        } else {
            int symbol = decode_slow(code, c);
            if (symbol != DEFLATE_CODE_NEED_INPUT) {
                return symbol;
            }
        }
        if (!deflate_pull_byte(c)) {
            return DEFLATE_CODE_NEED_INPUT;
        }
    }
}
