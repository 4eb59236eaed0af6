// The decoder record and the steps of its state machine.  Internal to the kit.
//
// Decoding stops wherever input or output runs out, so every point where it
// may stop is a step, and everything a step needs to resume is in the
// record.  A step consumes an element's bits only once it can finish with
// them; the values it has taken so far (a length symbol awaiting its extra
// bits, the rest of a copy) wait in `pending`, `length` and `distance`.
// Positions are counts, never pointers: the caller's buffers may move.
#pragma once

#include "lib/deflate/cursor.h"
#include "lib/deflate/deflate.h"
#include "lib/deflate/huffman.h"

enum deflate_phase_t : uint8_t {
    DEFLATE_PHASE_HEADER,
    DEFLATE_PHASE_BLOCKS,
    DEFLATE_PHASE_TRAILER,
    DEFLATE_PHASE_FINISHED,  // `status` holds the final outcome
};

enum deflate_step_t : uint8_t {
    // Header (container.cpp); `count` is the byte index or bytes left.
    DEFLATE_STEP_ZLIB_HEADER,
    DEFLATE_STEP_GZIP_FIXED,
    DEFLATE_STEP_GZIP_EXTRA_LENGTH,
    DEFLATE_STEP_GZIP_EXTRA,
    DEFLATE_STEP_GZIP_NAME,
    DEFLATE_STEP_GZIP_COMMENT,
    DEFLATE_STEP_GZIP_HEADER_CRC,
    // Blocks (blocks.cpp).
    DEFLATE_STEP_BLOCK_HEADER,
    DEFLATE_STEP_STORED_LENGTH,
    DEFLATE_STEP_STORED_NLEN,        // `count` is LEN
    DEFLATE_STEP_STORED_COPY,        // `count` bytes left
    DEFLATE_STEP_TABLE_SIZES,
    DEFLATE_STEP_LENGTH_CODE,        // `count` code-length-code lengths read
    DEFLATE_STEP_CODE_LENGTHS,       // `count` code lengths read
    DEFLATE_STEP_LENGTH_REPEAT,      // `pending` is the repeat symbol
    DEFLATE_STEP_SYMBOL,
    DEFLATE_STEP_LITERAL,            // `pending` waits for room
    DEFLATE_STEP_LENGTH_EXTRA,       // `pending` is the length symbol less 257
    DEFLATE_STEP_DISTANCE,
    DEFLATE_STEP_DISTANCE_EXTRA,     // `pending` is the distance symbol
    DEFLATE_STEP_COPY,               // `length` bytes from `distance` back
    // Trailer (container.cpp); `count` trailer bytes read into `trailer`.
    DEFLATE_STEP_TRAILER,
};

inline constexpr unsigned DEFLATE_LITLEN_SYMBOLS = 288;  // 286 and 287 never occur
inline constexpr unsigned DEFLATE_DIST_SYMBOLS = 32;     // 30 and 31 never occur
inline constexpr unsigned DEFLATE_LENGTH_CODE_SYMBOLS = 19;

struct deflate_decoder {
    deflate_container_t container;
    deflate_phase_t phase;
    deflate_step_t step;
    bool last_block;
    bool fixed_codes_loaded;  // the code tables hold the fixed codes
    deflate_status_t status;

    uint32_t bitbuf;          // see deflate_cursor_t
    uint8_t bitcount;
    size_t out_len;

    size_t checked_len;       // output covered by `check`
    uint32_t check;           // Adler-32 or CRC-32 of the output so far
    uint32_t header_crc;      // CRC-32 of the gzip header so far
    uint8_t gzip_flags;
    uint8_t trailer[8];

    uint32_t count;           // the current step's progress, as its comment says
    uint16_t pending;
    uint16_t length;
    uint16_t distance;
    uint16_t litlen_count;    // HLIT + 257
    uint8_t dist_count;       // HDIST + 1
    uint8_t length_code_count;  // HCLEN + 4

    uint8_t lengths[DEFLATE_LITLEN_SYMBOLS + DEFLATE_DIST_SYMBOLS];
    uint8_t length_code_lengths[DEFLATE_LENGTH_CODE_SYMBOLS];

    // Nine bits look up every fixed literal/length code and most dynamic
    // ones; seven cover every fixed distance code and the code-length code,
    // which a dynamic block decodes through `dist` before its distance code
    // replaces it.
    deflate_code_table_t<DEFLATE_LITLEN_SYMBOLS, 9> litlen;
    deflate_code_table_t<DEFLATE_DIST_SYMBOLS, 7> dist;
};

// Each phase runs its steps until it completes (DEFLATE_DONE, having moved
// `phase` on) or must stop (any other status).
deflate_status_t deflate_container_header(deflate_decoder_t *d, deflate_cursor_t *c);
deflate_status_t deflate_blocks(deflate_decoder_t *d, deflate_cursor_t *c);
deflate_status_t deflate_container_trailer(deflate_decoder_t *d, deflate_cursor_t *c);

// Brings `check` up to date with the output in `c`.
void deflate_container_update_check(deflate_decoder_t *d, const deflate_cursor_t *c);
