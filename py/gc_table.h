// The heap's tables, for the heap's own files: block states in the
// allocation table (two bits per block, four blocks per byte, block k in
// bits 2*(k%4) and 2*(k%4)+1 of byte k/4) and the one-bit finaliser and
// collect tables (block k is bit k%8 of byte k/8).
#pragma once

#include <string.h>

#include "py/gc.h"
#include "py/state.h"

// Whole words of the allocation table are read as 16 blocks' states at once
// in block order, which needs the low byte first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "table words are read little-endian");

enum gc_block_state_t : unsigned {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

inline constexpr size_t GC_BLOCKS_PER_ATB = 4;

inline size_t gc_area_blocks(const ql_state_mem_area_t *area) {
    return area->gc_alloc_table_byte_len * GC_BLOCKS_PER_ATB;
}

inline unsigned gc_block_state(const ql_state_mem_area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3;
}

inline void gc_set_block_state(ql_state_mem_area_t *area, size_t block, unsigned state) {
    uint8_t *byte = &area->gc_alloc_table_start[block / 4];
    unsigned shift = 2 * (block % 4);
    *byte = (uint8_t)((*byte & ~(3u << shift)) | (state << shift));
}

// Blocks from ... to-1 all become state: whole table bytes at a time where
// the range covers them.
inline void gc_set_block_states(ql_state_mem_area_t *area, size_t from, size_t to, unsigned state) {
    for (; from < to && from % GC_BLOCKS_PER_ATB != 0; ++from) {
        gc_set_block_state(area, from, state);
    }
    size_t whole = (to - from) / GC_BLOCKS_PER_ATB;
    if (from < to && whole > 0) {
        memset(&area->gc_alloc_table_start[from / GC_BLOCKS_PER_ATB], (int)(state * 0x55u), whole);
        from += whole * GC_BLOCKS_PER_ATB;
    }
    for (; from < to; ++from) {
        gc_set_block_state(area, from, state);
    }
}

inline bool gc_bit(const uint8_t *table, size_t block) {
    return (table[block / 8] >> (block % 8)) & 1;
}

inline void gc_set_bit(uint8_t *table, size_t block, bool value) {
    unsigned mask = 1u << (block % 8);
    table[block / 8] = (uint8_t)((table[block / 8] & ~mask) | (value ? mask : 0));
}

inline uint8_t *gc_block_ptr(const ql_state_mem_area_t *area, size_t block) {
    return area->gc_pool_start + block * GC_BYTES_PER_BLOCK;
}

inline size_t gc_block_of(const ql_state_mem_area_t *area, const void *ptr) {
    return (size_t)((const uint8_t *)ptr - area->gc_pool_start) / GC_BYTES_PER_BLOCK;
}

inline bool gc_area_holds(const ql_state_mem_area_t *area, const void *ptr) {
    return (const uint8_t *)ptr >= area->gc_pool_start && (const uint8_t *)ptr < area->gc_pool_end;
}

// The area whose pool holds ptr, or null.  Most heaps are one area, so the
// first is tried here and only the extra areas need the call.
ql_state_mem_area_t *gc_extra_area_of(const void *ptr);

inline ql_state_mem_area_t *gc_area_of(const void *ptr) {
    ql_state_mem_area_t *first = &QL_STATE_MEM(area);
    if (gc_area_holds(first, ptr)) {
        return first;
    }
    return first->next != nullptr ? gc_extra_area_of(ptr) : nullptr;
}

// Whether word could address an allocation (block aligned, inside the
// bounds of all pools); only valid during a collection.
inline bool gc_mark_candidate(uintptr_t word) {
    return (word & (GC_BYTES_PER_BLOCK - 1)) == 0 && word - QL_STATE_MEM(gc_mark_low) < QL_STATE_MEM(gc_mark_span);
}

// The FREE flags of up to 16 blocks' states (a table word, or a byte in its
// low bits): bit 2k of the result is set when block k is FREE.
inline uint32_t gc_free_blocks_of(uint32_t states) {
    return ~(states | states >> 1) & 0x55555555u;
}

// Number of blocks of the allocation whose head is block.  The zero byte
// after the allocation table ends the walk at the area's end.
inline size_t gc_allocation_blocks(const ql_state_mem_area_t *area, size_t head) {
    size_t end = head + 1;
    while (gc_block_state(area, end) == AT_TAIL) {
        ++end;
    }
    return end - head;
}
