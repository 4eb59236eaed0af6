// zlib and gzip wrappers: headers, trailers and the running check value.
#include "lib/deflate/checksum.h"
#include "lib/deflate/decoder_state.h"

// Reads the wrapper around the DEFLATE blocks and checks the output against it. The header loop
// runs one step at a time until it hands over to the blocks phase, and the trailer is read after
// the last block. Position and partial values are kept in the decoder, so each part can stop for
// lack of input and be called again. The check value is extended over new output as it appears,
// and the trailer brings it up to date before comparing.
static constexpr unsigned ZLIB_METHOD_DEFLATE = 8;
static constexpr unsigned ZLIB_WINDOW_LOG2_MAX = 7;  // CINFO: 2^(7+8) = 32 KiB
static constexpr unsigned ZLIB_FDICT = 0x20;

static constexpr uint8_t GZIP_ID1 = 0x1F;
static constexpr uint8_t GZIP_ID2 = 0x8B;
static constexpr uint8_t GZIP_METHOD_DEFLATE = 8;
static constexpr unsigned GZIP_FIXED_BYTES = 10;  // ID1 ID2 CM FLG MTIME(4) XFL OS
// FLG bits; FTEXT (1) is only a hint.
static constexpr uint8_t GZIP_FHCRC = 0x02;
static constexpr uint8_t GZIP_FEXTRA = 0x04;
static constexpr uint8_t GZIP_FNAME = 0x08;
static constexpr uint8_t GZIP_FCOMMENT = 0x10;
static constexpr uint8_t GZIP_FLAGS_RESERVED = 0xE0;

static deflate_status_t zlib_header(deflate_decoder_t *d, deflate_cursor_t *c) {
    // Both bytes are needed at once, as the check below covers the pair.
    if (!deflate_need_bits(c, 16)) {
        return DEFLATE_NEED_INPUT;
    }
    unsigned cmf = deflate_take_bits(c, 8);
    unsigned flg = deflate_take_bits(c, 8);
    // The two bytes, read as a big-endian number, must be a multiple of 31. For 0x78 0x9C that is
    // 30876 = 31 * 996, with method 8 in the low four bits and window 7 in the high four.
    if ((cmf << 8 | flg) % 31 != 0 || (cmf & 15) != ZLIB_METHOD_DEFLATE ||
        (cmf >> 4) > ZLIB_WINDOW_LOG2_MAX) {
        return DEFLATE_ERR_HEADER;
    }
    // The stream needs a preset dictionary, which gets an error of its own and not the general
    // header error.
    if (flg & ZLIB_FDICT) {
        return DEFLATE_ERR_DICTIONARY;
    }
    d->phase = DEFLATE_PHASE_BLOCKS;
    d->step = DEFLATE_STEP_BLOCK_HEADER;
    return DEFLATE_DONE;
}

// Takes the next header byte into `*byte`, adding it to the header CRC.
static bool gzip_header_byte(deflate_decoder_t *d, deflate_cursor_t *c, uint8_t *byte) {
    if (!deflate_need_bits(c, 8)) {
        return false;
    }
    *byte = uint8_t(deflate_take_bits(c, 8));
    // Added as each byte is taken, so a header split over several calls still gives one CRC.
    d->header_crc = deflate_crc32(d->header_crc, byte, 1);
    return true;
}

// Moves to the first optional header field present after `step`, or to the
// blocks.  The fields come in the order of the steps.
static void gzip_next_field(deflate_decoder_t *d, deflate_step_t step) {
    struct field_t {
        deflate_step_t step;
        uint8_t flag;
    };
    static constexpr field_t FIELDS[] = {
        {DEFLATE_STEP_GZIP_EXTRA_LENGTH, GZIP_FEXTRA},
        {DEFLATE_STEP_GZIP_NAME, GZIP_FNAME},
        {DEFLATE_STEP_GZIP_COMMENT, GZIP_FCOMMENT},
        {DEFLATE_STEP_GZIP_HEADER_CRC, GZIP_FHCRC},
    };
    // `count` still holds the position within the part just finished.
    d->count = 0;
    for (const field_t &field : FIELDS) {
        // Relies on the numeric order of the step enum. With flags 0x0A, the call after the fixed
        // bytes picks the name, and the call after the name picks the header CRC.
        if (field.step > step && (d->gzip_flags & field.flag)) {
            d->step = field.step;
            return;
        }
    }
    d->phase = DEFLATE_PHASE_BLOCKS;
    d->step = DEFLATE_STEP_BLOCK_HEADER;
}

static deflate_status_t gzip_header_step(deflate_decoder_t *d, deflate_cursor_t *c) {
    uint8_t byte;
    switch (d->step) {
        case DEFLATE_STEP_GZIP_FIXED:
            while (d->count < GZIP_FIXED_BYTES) {
                if (!gzip_header_byte(d, c, &byte)) {
                    return DEFLATE_NEED_INPUT;
                }
                // `count` is the position of this byte in the fixed part, and survives a return
                // for more input.
                switch (d->count++) {
                    case 0: if (byte != GZIP_ID1) return DEFLATE_ERR_HEADER; break;
                    case 1: if (byte != GZIP_ID2) return DEFLATE_ERR_HEADER; break;
                    case 2: if (byte != GZIP_METHOD_DEFLATE) return DEFLATE_ERR_HEADER; break;
                    case 3:
                        if (byte & GZIP_FLAGS_RESERVED) {
                            return DEFLATE_ERR_HEADER;
                        }
                        // Kept because gzip_next_field() consults the flags after every field.
                        d->gzip_flags = byte;
                        break;
                    default: break;  // modification time, extra flags, system
                }
            }
            gzip_next_field(d, DEFLATE_STEP_GZIP_FIXED);
            return DEFLATE_DONE;
        case DEFLATE_STEP_GZIP_EXTRA_LENGTH: {
            if (!deflate_need_bits(c, 16)) {
                return DEFLATE_NEED_INPUT;
            }
            uint8_t xlen[2];  // least significant byte first
            xlen[0] = uint8_t(deflate_take_bits(c, 8));
            xlen[1] = uint8_t(deflate_take_bits(c, 8));
            // These bytes bypass gzip_header_byte(), so they are added to the CRC here, in stream
            // order.
            d->header_crc = deflate_crc32(d->header_crc, xlen, 2);
            // Bytes 0x05 0x01 give 261. `count` now runs down over the bytes still to skip.
            d->count = uint32_t(xlen[1]) << 8 | xlen[0];
            d->step = DEFLATE_STEP_GZIP_EXTRA;
            return DEFLATE_DONE;
        }
        case DEFLATE_STEP_GZIP_EXTRA:
            for (; d->count > 0; d->count--) {
                if (!gzip_header_byte(d, c, &byte)) {
                    return DEFLATE_NEED_INPUT;
                }
            }
            gzip_next_field(d, DEFLATE_STEP_GZIP_EXTRA);
            return DEFLATE_DONE;
        case DEFLATE_STEP_GZIP_NAME:
        case DEFLATE_STEP_GZIP_COMMENT:
            do {  // zero-terminated text
                if (!gzip_header_byte(d, c, &byte)) {
                    return DEFLATE_NEED_INPUT;
                }
            } while (byte != 0);
            // `d->step` says which of the two texts has just ended, so the search goes on from the
            // right place.
            gzip_next_field(d, d->step);
            return DEFLATE_DONE;
        case DEFLATE_STEP_GZIP_HEADER_CRC:
            // The low 16 bits of the CRC-32 of the header bytes before it.
            if (!deflate_need_bits(c, 16)) {
                return DEFLATE_NEED_INPUT;
            }
            // Taken directly from the bits, so the stored CRC does not become part of the value it
            // is compared with.
            if (deflate_take_bits(c, 16) != (d->header_crc & 0xFFFF)) {
                return DEFLATE_ERR_HEADER_CHECKSUM;
            }
            gzip_next_field(d, DEFLATE_STEP_GZIP_HEADER_CRC);
            return DEFLATE_DONE;
        default:
            return DEFLATE_ERR_HEADER;  // not a header step: unreachable
    }
}

deflate_status_t deflate_container_header(deflate_decoder_t *d, deflate_cursor_t *c) {
    // The phase changes only when the header is complete; until then each finished step leads to
    // the next.
    while (d->phase == DEFLATE_PHASE_HEADER) {
        deflate_status_t status =
            d->step == DEFLATE_STEP_ZLIB_HEADER ? zlib_header(d, c) : gzip_header_step(d, c);
        if (status != DEFLATE_DONE) {
            return status;
        }
    }
    return DEFLATE_DONE;
}

// Covers only the output since the last call, so it may be called after any amount of new output,
// or none. `checked_len` advances for a raw stream too, where no check is kept.
void deflate_container_update_check(deflate_decoder_t *d, const deflate_cursor_t *c) {
    const uint8_t *fresh = c->out + d->checked_len;
    size_t n = c->out_len - d->checked_len;
    if (d->container == DEFLATE_CONTAINER_ZLIB) {
        d->check = deflate_adler32(d->check, fresh, n);
    } else if (d->container == DEFLATE_CONTAINER_GZIP) {
        d->check = deflate_crc32(d->check, fresh, n);
    }
    d->checked_len = c->out_len;
}

static uint32_t big_endian32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

static uint32_t little_endian32(const uint8_t *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

deflate_status_t deflate_container_trailer(deflate_decoder_t *d, deflate_cursor_t *c) {
    // The trailer starts at the byte after the last block's final bit.
    deflate_align_to_byte(c);
    // A raw stream has no trailer, so the loop below does not run and the phase just ends.
    unsigned size = d->container == DEFLATE_CONTAINER_ZLIB   ? 4
                    : d->container == DEFLATE_CONTAINER_GZIP ? 8
                                                             : 0;
    // block_end() set `count` to zero, and it keeps the place if the input runs out part way.
    while (d->count < size) {
        if (!deflate_need_bits(c, 8)) {
            return DEFLATE_NEED_INPUT;
        }
        d->trailer[d->count++] = uint8_t(deflate_take_bits(c, 8));
    }
    // The last output may not have been added yet, and the comparison needs all of it.
    deflate_container_update_check(d, c);
    deflate_status_t status = DEFLATE_DONE;
    if (d->container == DEFLATE_CONTAINER_ZLIB) {
        // zlib stores its check value with the most significant byte first, gzip with the least.
        if (big_endian32(d->trailer) != d->check) {
            status = DEFLATE_ERR_CHECKSUM;
        }
    } else if (d->container == DEFLATE_CONTAINER_GZIP) {
        // ISIZE is the length modulo 2^32.
        if (little_endian32(d->trailer) != d->check) {
            status = DEFLATE_ERR_CHECKSUM;
        } else if (little_endian32(d->trailer + 4) != uint32_t(c->out_len)) {
            // Reported only when the CRC already matches.
            status = DEFLATE_ERR_LENGTH;
        }
    }
    // The phase ends on a mismatch too, so only the returned status tells the two outcomes apart.
    d->phase = DEFLATE_PHASE_FINISHED;
    return status;
}
