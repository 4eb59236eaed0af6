// Block navigation and size-class mapping, shared by the allocator and its
// checker.  Internal to the kit.
#pragma once

#include "lib/tlsf/tlsf.h"

// Bound on any block's payload (the largest pool less its record, one header
// and the sentinel is smaller still).  A request above it never fits, and
// rounding any size up to it to the next class stays within the lists.
inline constexpr size_t TLSF_BLOCK_SIZE_MAX = TLSF_POOL_BYTES_MAX - TLSF_ALIGN;
static_assert(TLSF_BLOCK_SIZE_MAX + (TLSF_BLOCK_SIZE_MAX >> TLSF_SL_LOG2) < (size_t(1) << (TLSF_FL_TOP_BIT + 1)),
              "a rounded-up request still maps to a list");

struct tlsf_class_t {
    unsigned fl;
    unsigned sl;
};

inline size_t tlsf_size_of(const tlsf_block_t *block) {
    return block->size & ~TLSF_BLOCK_FREE;
}

inline bool tlsf_is_free(const tlsf_block_t *block) {
    return (block->size & TLSF_BLOCK_FREE) != 0;
}

inline void *tlsf_payload_of(const tlsf_block_t *block) {
    return (uint8_t *)block + TLSF_BLOCK_HEADER;
}

inline tlsf_block_t *tlsf_block_of(const void *ptr) {
    return (tlsf_block_t *)((uint8_t *)ptr - TLSF_BLOCK_HEADER);
}

inline tlsf_block_t *tlsf_next_phys(const tlsf_block_t *block) {
    return (tlsf_block_t *)((uint8_t *)tlsf_payload_of(block) + tlsf_size_of(block));
}

inline tlsf_block_t *tlsf_first_block(const tlsf_pool_t *pool) {
    return (tlsf_block_t *)((uint8_t *)pool + sizeof(tlsf_pool_t));
}
static_assert(sizeof(tlsf_pool_t) % TLSF_ALIGN == 0, "a pool's first block stays aligned");

inline unsigned tlsf_top_bit(size_t size) {
    return 31 - __builtin_clz((uint32_t)size);
}

// The class a free block of `size` bytes (size <= TLSF_BLOCK_SIZE_MAX) is
// listed in.
inline tlsf_class_t tlsf_class_of(size_t size) {
    if (size < TLSF_SMALL_BLOCK) {
        return {0, (unsigned)(size >> TLSF_ALIGN_LOG2)};
    }
    unsigned bit = tlsf_top_bit(size);
    return {bit - (TLSF_FL_SHIFT - 1), (unsigned)(size >> (bit - TLSF_SL_LOG2)) ^ TLSF_SL_COUNT};
}

// Width of the class that `size` falls in, in bytes.
inline size_t tlsf_class_step(size_t size) {
    return size < TLSF_SMALL_BLOCK ? TLSF_ALIGN : size_t(1) << (tlsf_top_bit(size) - TLSF_SL_LOG2);
}
