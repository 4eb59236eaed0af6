// DEFLATE decoder for raw, zlib-wrapped and gzip-wrapped streams.
//
// The kit never allocates.  The caller provides two pieces of memory:
//
//  - the decoder record, deflate_decoder_size() bytes aligned for a pointer
//    (about 2.4 KB: the literal/length and distance codes with their lookup
//    tables, the code lengths of a block, and a few words of position);
//  - one output buffer holding every byte decoded so far followed by free
//    room.  Back-references copy from earlier output, so the decoder reads
//    its window from this buffer: the caller keeps the first
//    deflate_decoder_output_length() bytes intact between calls, but may
//    enlarge the buffer, and move it, whenever the decoder asks for room.
//
// deflate_decoder_run() decodes until the stream ends, the input runs out or
// the output buffer is full, and says which.  Called again, it resumes where
// it stopped, so decoding costs O(input + output) however small the steps in
// which the caller feeds input or grows the buffer.  The record holds no
// pointer, only positions, so it may be copied or moved between calls too.
//
// Input is consumed exactly: when the stream ends, io.in points at the first
// byte after it (after the gzip or zlib trailer, or after the byte holding the
// last bit of a raw stream).  Whatever follows, such as a second gzip member
// or padding, is left to the caller; a new decoder can be started on it.
//
// Every input ends in bounded time: each call either consumes input, produces
// output, or stops with a status, and all failures are reported, never acted
// on: no distance reaches before the start of the output, no table is built
// from lengths that do not form a usable code.
//
// Decoding a whole buffer, growing the output in fixed steps:
//
//     deflate_decoder_init(d, deflate_container_for_wbits(wbits));
//     deflate_io_t io = {data, len, true, out, size};
//     deflate_status_t st;
//     while ((st = deflate_decoder_run(d, &io)) == DEFLATE_NEED_OUTPUT) {
//         out = grow(out, size, size + 256);   // may move; keeps the contents
//         size += 256;
//         io.out = out;
//         io.out_size = size;
//     }
//     // st < 0: failure; st == DEFLATE_DONE: deflate_decoder_output_length(d) bytes

#pragma once

#include <stddef.h>
#include <stdint.h>

// The outcome of deflate_decoder_run().  Zero and positive values say where
// decoding stopped; negative values are failures, one per class, whose
// numbers are part of the interface (zlib.decompress reports them).  A
// failure or DEFLATE_DONE is final: later calls return it again and consume
// nothing.
typedef enum {
    DEFLATE_DONE = 0,         // the stream ended and its trailer matched
    DEFLATE_NEED_OUTPUT = 1,  // output buffer full: enlarge it and call again
    DEFLATE_NEED_INPUT = 2,   // input used up and io.in_final false: add more

    DEFLATE_ERR_HEADER = -1,           // bad zlib or gzip header (magic, method,
                                       // window size, check bits, reserved flags)
    DEFLATE_ERR_DICTIONARY = -2,       // zlib stream needs a preset dictionary
    DEFLATE_ERR_BLOCK_TYPE = -3,       // block type 3
    DEFLATE_ERR_STORED_LENGTH = -4,    // stored block whose LEN and NLEN disagree
    DEFLATE_ERR_CODE_LENGTHS = -5,     // dynamic block header: too many symbols,
                                       // over-subscribed or incomplete code, repeat
                                       // with nothing to repeat or past the end,
                                       // no end-of-block code
    DEFLATE_ERR_SYMBOL = -6,           // a code that stands for no symbol: length
                                       // symbols 286-287, distance symbols 30-31,
                                       // the unused code of a one-code distance set
    DEFLATE_ERR_DISTANCE = -7,         // a distance beyond the output produced
    DEFLATE_ERR_TRUNCATED = -8,        // input ended (io.in_final) inside the stream
    DEFLATE_ERR_CHECKSUM = -9,         // Adler-32 or CRC-32 of the output mismatch
    DEFLATE_ERR_LENGTH = -10,          // gzip ISIZE differs from the output length
    DEFLATE_ERR_HEADER_CHECKSUM = -11, // gzip header CRC (FHCRC) mismatch
    DEFLATE_ERR_BUFFER = -12,          // output buffer smaller than the output so far
} deflate_status_t;

// The wrapper around the DEFLATE data.
typedef enum {
    DEFLATE_CONTAINER_RAW,   // no header, no trailer
    DEFLATE_CONTAINER_ZLIB,  // 2-byte header, Adler-32 trailer
    DEFLATE_CONTAINER_GZIP,  // gzip member header, CRC-32 and length trailer
} deflate_container_t;

// zlib.decompress's `wbits`: negative selects raw data, 0 to 15 a zlib
// stream, 16 and above a gzip member.  The window size it may also encode
// does not matter here: the whole output is the window.
deflate_container_t deflate_container_for_wbits(int wbits);

// What one deflate_decoder_run() call works on.  The decoder advances `in`
// and lowers `in_len` by what it consumed; everything else is the caller's.
typedef struct {
    const uint8_t *in;  // next unread input byte
    size_t in_len;      // bytes available at `in`
    bool in_final;      // nothing follows: running out is DEFLATE_ERR_TRUNCATED
    uint8_t *out;       // output so far (deflate_decoder_output_length bytes), then room
    size_t out_size;    // size of the buffer at `out`
} deflate_io_t;

typedef struct deflate_decoder deflate_decoder_t;

size_t deflate_decoder_size(void);

// Prepares `d` (deflate_decoder_size() bytes) to decode one stream.
void deflate_decoder_init(deflate_decoder_t *d, deflate_container_t container);

deflate_status_t deflate_decoder_run(deflate_decoder_t *d, deflate_io_t *io);

// Bytes decoded so far: the valid prefix of the output buffer.
size_t deflate_decoder_output_length(const deflate_decoder_t *d);
