// The decoder's entry points: set-up and one resumable run.
#include <string.h>

#include "lib/deflate/checksum.h"
#include "lib/deflate/decoder_state.h"

deflate_container_t deflate_container_for_wbits(int wbits) {
    if (wbits < 0) {
        return DEFLATE_CONTAINER_RAW;
    }
    return wbits < 16 ? DEFLATE_CONTAINER_ZLIB : DEFLATE_CONTAINER_GZIP;
}

// The record is the decoder's whole memory; deflate.h promises it is small.
static_assert(sizeof(deflate_decoder_t) <= 2600);

size_t deflate_decoder_size(void) {
    return sizeof(deflate_decoder_t);
}

void deflate_decoder_init(deflate_decoder_t *d, deflate_container_t container) {
    // Zeroing clears the bit buffer, the counts and `fixed_codes_loaded`, so a record that decoded
    // an earlier stream starts afresh.
    memset(d, 0, sizeof *d);
    d->container = container;
    d->status = DEFLATE_DONE;
    switch (container) {
        case DEFLATE_CONTAINER_RAW:
            // Raw data has no header, so `check` is left at 0 and decoding starts at the first
            // block.
            d->phase = DEFLATE_PHASE_BLOCKS;
            d->step = DEFLATE_STEP_BLOCK_HEADER;
            break;
        case DEFLATE_CONTAINER_ZLIB:
            d->phase = DEFLATE_PHASE_HEADER;
            d->step = DEFLATE_STEP_ZLIB_HEADER;
            d->check = DEFLATE_ADLER32_INIT;
            break;
        case DEFLATE_CONTAINER_GZIP:
            d->phase = DEFLATE_PHASE_HEADER;
            d->step = DEFLATE_STEP_GZIP_FIXED;
            d->check = DEFLATE_CRC32_INIT;
            d->header_crc = DEFLATE_CRC32_INIT;
            break;
    }
}

size_t deflate_decoder_output_length(const deflate_decoder_t *d) {
    return d->out_len;
}

static deflate_status_t run_phases(deflate_decoder_t *d, deflate_cursor_t *c) {
    deflate_status_t status = DEFLATE_DONE;
    // DEFLATE_DONE from a phase only means that phase is complete, so the loop goes on to the next
    // one; it ends with DEFLATE_DONE only once `phase` is DEFLATE_PHASE_FINISHED.
    while (status == DEFLATE_DONE && d->phase != DEFLATE_PHASE_FINISHED) {
        switch (d->phase) {
            case DEFLATE_PHASE_HEADER: status = deflate_container_header(d, c); break;
            case DEFLATE_PHASE_BLOCKS: status = deflate_blocks(d, c); break;
            default: status = deflate_container_trailer(d, c); break;
        }
    }
    return status;
}

deflate_status_t deflate_decoder_run(deflate_decoder_t *d, deflate_io_t *io) {
    if (d->phase == DEFLATE_PHASE_FINISHED) {
        return d->status;
    }
    deflate_status_t status;
    // A buffer shorter than the output so far would make deflate_room() wrap to a huge size. This
    // failure consumes no input and, like the others, is final.
    if (io->out_size < d->out_len) {
        status = DEFLATE_ERR_BUFFER;
    } else {
        deflate_cursor_t c = {io->in, io->in_len, d->bitbuf, d->bitcount,
                              io->out, io->out_size, d->out_len};
        status = run_phases(d, &c);
        // The check value follows the output on every return, so each output
        // byte is summed once, in the call that produced it.
        deflate_container_update_check(d, &c);
        io->in = c.in;
        io->in_len = c.in_len;
        d->bitbuf = c.bitbuf;
        d->bitcount = uint8_t(c.bitcount);
        d->out_len = c.out_len;
        // Input running out is an error only when no more will come; with `in_final` false the
        // state just saved lets the next call carry on.
        if (status == DEFLATE_NEED_INPUT && io->in_final) {
            status = DEFLATE_ERR_TRUNCATED;
        }
    }
    // The two positive statuses leave `phase` alone so that a later call resumes; other outcomes
    // are stored and returned again by the check at the top.
    if (status < 0 || status == DEFLATE_DONE) {
        d->phase = DEFLATE_PHASE_FINISHED;
        d->status = status;
    }
    return status;
}
