// DEFLATE blocks: stored, fixed-code and dynamic-code.
#include <string.h>

#include "lib/deflate/decoder_state.h"

// Length symbols 257-285 and distance symbols 0-29: base value and number
// of extra bits that follow the symbol.
static constexpr uint16_t LENGTH_BASE[29] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258,
};
// The bits read are added to the base of the same index: symbol 265 (index 8) has base 11 and one
// bit, so it gives 11 or 12. Symbol 285 has no extra bits and means exactly 258.
static constexpr uint8_t LENGTH_EXTRA[29] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
};
static constexpr uint16_t DIST_BASE[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577,
};
// The longest distance is 24577 plus 13 one bits (8191), which is 32768, so a distance fits the
// 16-bit fields that hold it.
static constexpr uint8_t DIST_EXTRA[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,
};

// The order in which a dynamic block lists the code-length code's lengths.
static constexpr uint8_t LENGTH_CODE_ORDER[DEFLATE_LENGTH_CODE_SYMBOLS] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15,
};

// Code-length symbols 16-18 repeat a length: 16 the previous one 3-6 times,
// 17 zero 3-10 times, 18 zero 11-138 times.
static constexpr unsigned REPEAT_PREVIOUS = 16;
// A repeat count is `base` plus the value of the next `extra_bits` bits.
struct repeat_t {
    uint8_t extra_bits;
    uint8_t base;
};
// Indexed by symbol minus REPEAT_PREVIOUS. Symbol 18 with all seven extra bits set gives 11 + 127
// = 138.
static constexpr repeat_t REPEATS[3] = {{2, 3}, {3, 3}, {7, 11}};
static constexpr unsigned END_OF_BLOCK = 256;
static constexpr unsigned FIRST_LENGTH_SYMBOL = 257;

// Decodes one symbol into `*symbol`, or says why there is none: input ran
// out, or the bits match no code (`invalid`, the failure of that code).
static inline deflate_status_t decode_symbol(const deflate_code_t *code, deflate_cursor_t *c,
                                             deflate_status_t invalid, int *symbol) {
    *symbol = deflate_code_decode(code, c);
    if (*symbol >= 0) {
        return DEFLATE_DONE;
    }
    // `*symbol` is negative here, so callers must test the status before using it as an index.
    return *symbol == DEFLATE_CODE_NEED_INPUT ? DEFLATE_NEED_INPUT : invalid;
}

static deflate_code_t litlen_code(deflate_decoder_t *d) {
    return deflate_code_of(&d->litlen);
}

// These tables serve twice in a dynamic block: first for the code-length code, then for the
// distance code that replaces it.
static deflate_code_t dist_code(deflate_decoder_t *d) {
    return deflate_code_of(&d->dist);
}

// The fixed codes: literal/length lengths 8, 9, 7, 8 over the ranges below,
// every distance 5 bits.  Both are complete, so building cannot fail.
static void load_fixed_codes(deflate_decoder_t *d) {
    // Both sets of lengths lie end to end in the one scratch array, literal/length first, as in a
    // dynamic block.
    uint8_t *lengths = d->lengths;
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 256 - 144);
    memset(lengths + 256, 7, 280 - 256);
    memset(lengths + 280, 8, DEFLATE_LITLEN_SYMBOLS - 280);
    memset(lengths + DEFLATE_LITLEN_SYMBOLS, 5, DEFLATE_DIST_SYMBOLS);
    deflate_code_t litlen = litlen_code(d);
    deflate_code_t dist = dist_code(d);
    deflate_code_build(&litlen, lengths, DEFLATE_LITLEN_SYMBOLS, DEFLATE_CODE_COMPLETE);
    deflate_code_build(&dist, lengths + DEFLATE_LITLEN_SYMBOLS, DEFLATE_DIST_SYMBOLS,
                       DEFLATE_CODE_COMPLETE);
    // Lets later fixed blocks skip the build. length_code() clears it when it overwrites the
    // distance tables.
    d->fixed_codes_loaded = true;
}

static deflate_status_t block_header(deflate_decoder_t *d, deflate_cursor_t *c) {
    // All three bits must be there before any is taken, so a step that runs out of input can
    // simply be run again. The other steps ask before they take in the same way.
    if (!deflate_need_bits(c, 3)) {
        return DEFLATE_NEED_INPUT;
    }
    d->last_block = deflate_take_bits(c, 1);
    switch (deflate_take_bits(c, 2)) {
        case 0:
            // The length of a stored block begins on a byte boundary; the bits left over in the
            // current byte carry nothing.
            deflate_align_to_byte(c);
            d->step = DEFLATE_STEP_STORED_LENGTH;
            break;
        case 1:
            if (!d->fixed_codes_loaded) {
                load_fixed_codes(d);
            }
            d->step = DEFLATE_STEP_SYMBOL;
            break;
        case 2:
            d->step = DEFLATE_STEP_TABLE_SIZES;
            break;
        default:
            return DEFLATE_ERR_BLOCK_TYPE;
    }
    return DEFLATE_DONE;
}

static deflate_status_t stored_length(deflate_decoder_t *d, deflate_cursor_t *c) {
    if (!deflate_need_bits(c, 16)) {
        return DEFLATE_NEED_INPUT;
    }
    // From here until the copy ends, `count` is the number of stored bytes still to come.
    d->count = deflate_take_bits(c, 16);
    d->step = DEFLATE_STEP_STORED_NLEN;
    return DEFLATE_DONE;
}

static deflate_status_t stored_nlen(deflate_decoder_t *d, deflate_cursor_t *c) {
    if (!deflate_need_bits(c, 16)) {
        return DEFLATE_NEED_INPUT;
    }
    // The second length is the complement of the first: a block of 5 bytes has 0x0005 and then
    // 0xFFFA, which the XOR turns back into 5.
    if ((deflate_take_bits(c, 16) ^ 0xFFFF) != d->count) {
        return DEFLATE_ERR_STORED_LENGTH;
    }
    d->step = DEFLATE_STEP_STORED_COPY;
    return DEFLATE_DONE;
}

static deflate_status_t block_end(deflate_decoder_t *d) {
    // Leaving the blocks phase is what stops the loop in deflate_blocks(). `count` is cleared
    // because the trailer uses it as its index.
    if (d->last_block) {
        d->phase = DEFLATE_PHASE_TRAILER;
        d->step = DEFLATE_STEP_TRAILER;
        d->count = 0;
    } else {
        d->step = DEFLATE_STEP_BLOCK_HEADER;
    }
    return DEFLATE_DONE;
}

static deflate_status_t stored_copy(deflate_decoder_t *d, deflate_cursor_t *c) {
    // The bit buffer is empty at a byte boundary (see deflate_cursor_t).
    size_t n = d->count;
    // Copies the least of what the block still holds, what the input has and what the output has
    // room for. The rest waits in `count` for the next call.
    if (n > c->in_len) {
        n = c->in_len;
    }
    if (n > deflate_room(c)) {
        n = deflate_room(c);
    }
    if (n != 0) {  // the buffers may still be null
        memcpy(c->out + c->out_len, c->in, n);
    }
    c->out_len += n;
    c->in += n;
    c->in_len -= n;
    d->count -= uint32_t(n);
    if (d->count != 0) {
        // When input and output run out together, the output is reported first. An empty stored
        // block never gets here, as its count is already 0.
        return deflate_room(c) == 0 ? DEFLATE_NEED_OUTPUT : DEFLATE_NEED_INPUT;
    }
    return block_end(d);
}

static deflate_status_t table_sizes(deflate_decoder_t *d, deflate_cursor_t *c) {
    if (!deflate_need_bits(c, 14)) {
        return DEFLATE_NEED_INPUT;
    }
    // The three fields are stored less their minimum, so they give 257-288, 1-32 and 4-19.
    d->litlen_count = uint16_t(deflate_take_bits(c, 5) + 257);
    d->dist_count = uint8_t(deflate_take_bits(c, 5) + 1);
    d->length_code_count = uint8_t(deflate_take_bits(c, 4) + 4);
    // 286, 287, 31 and 32 symbols would give codes to symbols that never occur.
    if (d->litlen_count > 286 || d->dist_count > 30) {
        return DEFLATE_ERR_CODE_LENGTHS;
    }
    // The block may list fewer than all the lengths. Those it leaves out must read as zero,
    // meaning no code, and not as values from an earlier block.
    memset(d->length_code_lengths, 0, sizeof d->length_code_lengths);
    d->count = 0;
    d->step = DEFLATE_STEP_LENGTH_CODE;
    return DEFLATE_DONE;
}

static deflate_status_t length_code(deflate_decoder_t *d, deflate_cursor_t *c) {
    // `count` lives in the decoder, so a call that resumes goes on with the next length and not
    // the first.
    while (d->count < d->length_code_count) {
        if (!deflate_need_bits(c, 3)) {
            return DEFLATE_NEED_INPUT;
        }
        // The lengths arrive in the order of the table, so the first three bits belong to symbol
        // 16 and the fourth group to symbol 0.
        d->length_code_lengths[LENGTH_CODE_ORDER[d->count++]] = uint8_t(deflate_take_bits(c, 3));
    }
    deflate_code_t code = dist_code(d);
    // Cleared before the build, since the build writes over the fixed distance code. Without this
    // a later fixed block would decode distances with the wrong tables.
    d->fixed_codes_loaded = false;
    if (!deflate_code_build(&code, d->length_code_lengths, DEFLATE_LENGTH_CODE_SYMBOLS,
                            DEFLATE_CODE_COMPLETE)) {
        return DEFLATE_ERR_CODE_LENGTHS;
    }
    d->count = 0;
    d->step = DEFLATE_STEP_CODE_LENGTHS;
    return DEFLATE_DONE;
}

static deflate_status_t build_block_codes(deflate_decoder_t *d) {
    const uint8_t *lengths = d->lengths;
    // A block with no end-of-block code could never finish.
    if (lengths[END_OF_BLOCK] == 0) {
        return DEFLATE_ERR_CODE_LENGTHS;
    }
    deflate_code_t litlen = litlen_code(d);
    deflate_code_t dist = dist_code(d);
    // A block of literals alone needs no distance code, and a single
    // distance code is one bit long with the other bit pattern unused.  The
    // literal/length code may take that shape too: a lone end-of-block code
    // of one bit makes an empty block, which zlib's encoder can emit and its
    // decoder accepts.
    if (!deflate_code_build(&litlen, lengths, d->litlen_count, DEFLATE_CODE_SPARSE) ||
        !deflate_code_build(&dist, lengths + d->litlen_count, d->dist_count,
                            DEFLATE_CODE_SPARSE)) {
        return DEFLATE_ERR_CODE_LENGTHS;
    }
    d->step = DEFLATE_STEP_SYMBOL;
    return DEFLATE_DONE;
}

// The literal/length and distance code lengths form one sequence, and a
// repeat may run from one into the other.
static deflate_status_t code_lengths(deflate_decoder_t *d, deflate_cursor_t *c) {
    // The code-length code sits in the distance tables until build_block_codes() replaces it,
    // which happens only after the last length has been decoded.
    deflate_code_t code = dist_code(d);
    unsigned total = d->litlen_count + d->dist_count;
    while (d->count < total) {
        // If the input ran out between a repeat symbol and its extra bits, the step is still
        // LENGTH_REPEAT and the symbol is in `pending`. Decoding is then skipped, as the symbol's
        // bits are already gone.
        if (d->step == DEFLATE_STEP_CODE_LENGTHS) {
            int symbol;
            deflate_status_t status = decode_symbol(&code, c, DEFLATE_ERR_CODE_LENGTHS, &symbol);
            if (status != DEFLATE_DONE) {
                return status;
            }
            if (symbol < int(REPEAT_PREVIOUS)) {
                d->lengths[d->count++] = uint8_t(symbol);
                continue;
            }
            d->pending = uint16_t(symbol);
            d->step = DEFLATE_STEP_LENGTH_REPEAT;
        }
        repeat_t how = REPEATS[d->pending - REPEAT_PREVIOUS];
        if (!deflate_need_bits(c, how.extra_bits)) {
            return DEFLATE_NEED_INPUT;
        }
        // Symbol 17 followed by the bits for 4 gives 3 + 4 = 7 zero lengths.
        unsigned repeat = how.base + deflate_take_bits(c, how.extra_bits);
        uint8_t value = 0;
        if (d->pending == REPEAT_PREVIOUS) {
            // There is no previous length to repeat at the very start.
            if (d->count == 0) {
                return DEFLATE_ERR_CODE_LENGTHS;
            }
            value = d->lengths[d->count - 1];
        }
        // The loop condition keeps `count` below `total`, so the subtraction cannot wrap. With 290
        // lengths in all and 285 known, a repeat of 6 is refused and 5 is accepted; this bounds
        // the memset below.
        if (repeat > total - d->count) {
            return DEFLATE_ERR_CODE_LENGTHS;
        }
        memset(d->lengths + d->count, value, repeat);
        d->count += repeat;
        // Back to reading symbols, or the next pass would take the old `pending` for a new repeat.
        d->step = DEFLATE_STEP_CODE_LENGTHS;
    }
    return build_block_codes(d);
}

// The hot loop: literals go straight to the output until a length, the end
// of the block, or a full buffer.
static deflate_status_t symbols(deflate_decoder_t *d, deflate_cursor_t *c) {
    deflate_code_t code = litlen_code(d);
    for (;;) {
        int symbol;
        deflate_status_t status = decode_symbol(&code, c, DEFLATE_ERR_SYMBOL, &symbol);
        if (status != DEFLATE_DONE) {
            return status;
        }
        if (symbol < int(END_OF_BLOCK)) {
            // The symbol has already left the bit buffer, so it is parked in `pending` and
            // literal() writes it once there is room.
            if (c->out_len == c->out_size) {
                d->pending = uint16_t(symbol);
                d->step = DEFLATE_STEP_LITERAL;
                return DEFLATE_NEED_OUTPUT;
            }
            c->out[c->out_len++] = uint8_t(symbol);
            continue;
        }
        if (symbol == int(END_OF_BLOCK)) {
            return block_end(d);
        }
        unsigned index = unsigned(symbol) - FIRST_LENGTH_SYMBOL;
        // The fixed code also has codes for 286 and 287, which would index past the tables.
        if (index >= sizeof LENGTH_BASE / sizeof LENGTH_BASE[0]) {
            return DEFLATE_ERR_SYMBOL;
        }
        // `pending` now holds a table index, not the symbol: 265 is kept as 8.
        d->pending = uint16_t(index);
        d->step = DEFLATE_STEP_LENGTH_EXTRA;
        return DEFLATE_DONE;
    }
}

static deflate_status_t literal(deflate_decoder_t *d, deflate_cursor_t *c) {
    if (c->out_len == c->out_size) {
        return DEFLATE_NEED_OUTPUT;
    }
    c->out[c->out_len++] = uint8_t(d->pending);
    d->step = DEFLATE_STEP_SYMBOL;
    return DEFLATE_DONE;
}

static deflate_status_t length_extra(deflate_decoder_t *d, deflate_cursor_t *c) {
    unsigned extra = LENGTH_EXTRA[d->pending];
    if (!deflate_need_bits(c, extra)) {
        return DEFLATE_NEED_INPUT;
    }
    // For index 8 and an extra bit of 1 the length is 11 + 1 = 12.
    d->length = uint16_t(LENGTH_BASE[d->pending] + deflate_take_bits(c, extra));
    d->step = DEFLATE_STEP_DISTANCE;
    return DEFLATE_DONE;
}

static deflate_status_t distance(deflate_decoder_t *d, deflate_cursor_t *c) {
    deflate_code_t code = dist_code(d);
    int symbol;
    deflate_status_t status = decode_symbol(&code, c, DEFLATE_ERR_SYMBOL, &symbol);
    if (status != DEFLATE_DONE) {
        return status;
    }
    // The fixed code gives five bits to every distance, so symbols 30 and 31 can be decoded but
    // have no table entry.
    if (symbol >= int(sizeof DIST_BASE / sizeof DIST_BASE[0])) {
        return DEFLATE_ERR_SYMBOL;
    }
    d->pending = uint16_t(symbol);
    d->step = DEFLATE_STEP_DISTANCE_EXTRA;
    return DEFLATE_DONE;
}

static deflate_status_t distance_extra(deflate_decoder_t *d, deflate_cursor_t *c) {
    unsigned extra = DIST_EXTRA[d->pending];
    if (!deflate_need_bits(c, extra)) {
        return DEFLATE_NEED_INPUT;
    }
    unsigned dist = DIST_BASE[d->pending] + deflate_take_bits(c, extra);
    // Matches are copied straight from the output buffer, so none may start before its first byte.
    // With 3 bytes written, a distance of 3 is allowed and 4 is an error.
    if (dist > c->out_len) {
        return DEFLATE_ERR_DISTANCE;
    }
    d->distance = uint16_t(dist);
    d->step = DEFLATE_STEP_COPY;
    return DEFLATE_DONE;
}

static deflate_status_t copy(deflate_decoder_t *d, deflate_cursor_t *c) {
    size_t n = d->length;
    if (n > deflate_room(c)) {
        n = deflate_room(c);
    }
    // Byte by byte: the source may overlap the bytes being written.
    uint8_t *to = c->out + c->out_len;
    // Counted back from the current end of the output, so a copy cut short by a full buffer
    // resumes with the same distance. Distance 1 and length 5 after an "a" write five more, each
    // read from the byte just written.
    const uint8_t *from = to - d->distance;
    for (size_t i = 0; i < n; i++) {
        to[i] = from[i];
    }
    c->out_len += n;
    // What is left stays in `length`, and the step stays COPY until it reaches zero.
    d->length = uint16_t(d->length - n);
    if (d->length != 0) {
        return DEFLATE_NEED_OUTPUT;
    }
    d->step = DEFLATE_STEP_SYMBOL;
    return DEFLATE_DONE;
}

static deflate_status_t block_step(deflate_decoder_t *d, deflate_cursor_t *c) {
    switch (d->step) {
        case DEFLATE_STEP_BLOCK_HEADER: return block_header(d, c);
        case DEFLATE_STEP_STORED_LENGTH: return stored_length(d, c);
        case DEFLATE_STEP_STORED_NLEN: return stored_nlen(d, c);
        case DEFLATE_STEP_STORED_COPY: return stored_copy(d, c);
        case DEFLATE_STEP_TABLE_SIZES: return table_sizes(d, c);
        case DEFLATE_STEP_LENGTH_CODE: return length_code(d, c);
        case DEFLATE_STEP_CODE_LENGTHS:
        // One function serves both steps and tells them apart by `d->step`.
        case DEFLATE_STEP_LENGTH_REPEAT: return code_lengths(d, c);
        case DEFLATE_STEP_SYMBOL: return symbols(d, c);
        case DEFLATE_STEP_LITERAL: return literal(d, c);
        case DEFLATE_STEP_LENGTH_EXTRA: return length_extra(d, c);
        case DEFLATE_STEP_DISTANCE: return distance(d, c);
        case DEFLATE_STEP_DISTANCE_EXTRA: return distance_extra(d, c);
        case DEFLATE_STEP_COPY: return copy(d, c);
        default: return DEFLATE_ERR_BLOCK_TYPE;  // not a block step: unreachable
    }
}

// Runs steps until the last block moves the phase on. DEFLATE_DONE from a step means only that the
// step ended. A request for input or output leaves the state where it stopped, so calling again
// with more continues from there.
deflate_status_t deflate_blocks(deflate_decoder_t *d, deflate_cursor_t *c) {
    while (d->phase == DEFLATE_PHASE_BLOCKS) {
        deflate_status_t status = block_step(d, c);
        if (status != DEFLATE_DONE) {
            return status;
        }
    }
    return DEFLATE_DONE;
}
