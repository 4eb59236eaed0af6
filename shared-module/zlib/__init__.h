// Whole-buffer decompression for the zlib module over the DEFLATE kit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/deflate/deflate.h"
#include "py/obj.h"

// Decodes the `len` bytes at `data` as the container `wbits` selects
// (negative raw, 0-15 zlib, 16 and above gzip).  On DEFLATE_DONE `*out` is a
// heap block of exactly `*out_len` bytes (null when there are none) that the
// caller owns; on a failure (a negative status) nothing is kept.  Raises
// MemoryError when the heap cannot hold the output.
deflate_status_t common_hal_zlib_decompress(const uint8_t *data, size_t len, ql_int_t wbits, uint8_t **out,
                                            size_t *out_len);
