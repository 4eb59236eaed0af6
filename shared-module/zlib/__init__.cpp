// zlib.decompress: the decoder state and the output on the collected heap.
//
// The output buffer starts at the input length rounded up to 16 bytes and
// grows whenever the decoder fills it, by a quarter of its size: each
// growth costs time in proportion to the buffer (a move copies it, and even
// growing in place walks its blocks), so fixed small steps would make large
// outputs quadratic.  Growing in place is tried first, as it needs no second
// copy of the output; a move next; and when the heap has no room for a
// quarter more, a step of 256 bytes, in place or moved.  At the end the
// buffer shrinks to the exact length.  Neither block holds pointers, so the
// collector does not scan them.
#include "shared-module/zlib/__init__.h"

#include <initializer_list>

#include "py/mem.h"
#include "py/runtime_raise.h"

namespace {

constexpr size_t GROWTH_MIN = 256;

uint8_t *grow_output(uint8_t *out, size_t *size) {
    size_t step = *size / 4;
    if (step > GROWTH_MIN && *size + step > *size) {
        for (bool allow_move : {false, true}) {
            uint8_t *larger = (uint8_t *)m_realloc_maybe(out, *size + step, allow_move);
            if (larger != nullptr) {
                *size += step;
                return larger;
            }
        }
    }
    if (*size + GROWTH_MIN < *size) {
        m_malloc_fail(SIZE_MAX);
    }
    uint8_t *larger = (uint8_t *)m_realloc(out, *size + GROWTH_MIN);
    *size += GROWTH_MIN;
    return larger;
}

} // namespace

deflate_status_t common_hal_zlib_decompress(const uint8_t *data, size_t len, ql_int_t wbits, uint8_t **out,
                                            size_t *out_len) {
    deflate_decoder_t *decoder =
        (deflate_decoder_t *)m_malloc_helper(deflate_decoder_size(), M_MALLOC_FLAG_RAISE);
    deflate_decoder_init(decoder, deflate_container_for_wbits((int)wbits));
    size_t size = len > SIZE_MAX - 15 ? len : (len + 15) / 16 * 16;
    uint8_t *buf = (uint8_t *)m_malloc_helper(size, M_MALLOC_FLAG_RAISE);
    deflate_io_t io = {data, len, true, buf, size};
    deflate_status_t status;
    while ((status = deflate_decoder_run(decoder, &io)) == DEFLATE_NEED_OUTPUT) {
        buf = grow_output(buf, &size);
        io.out = buf;
        io.out_size = size;
    }
    size_t produced = deflate_decoder_output_length(decoder);
    m_free(decoder);
    if (status != DEFLATE_DONE) {
        m_free(buf);
        *out = nullptr;
        *out_len = 0;
        return status;
    }
    // Shrinking in place cannot fail; zero bytes frees the block.
    *out = produced == size ? buf : (uint8_t *)m_realloc(buf, produced);
    *out_len = produced;
    return status;
}
