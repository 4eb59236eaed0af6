// Two-level segregated fit allocator.
//
// Free blocks sit in size-class lists.  The first level splits sizes by their
// highest set bit; the second level splits each power-of-two range into
// TLSF_SL_COUNT equal steps.  One bitmap per level says which lists hold a
// block, so finding a list whose every block fits a request takes two bit
// scans: allocating and freeing run in constant time.  Sizes below
// TLSF_SMALL_BLOCK are all in first-level list 0, one list per 8-byte step.
//
// Each block starts with a header naming the block physically below it and
// its own size, so a freed block merges with both neighbours at once: no two
// free blocks are ever adjacent.  A pool ends with a zero-size used block, the
// sentinel, which stops merging and walking.
//
// An instance is made over a first memory area, which holds the control
// record (tlsf_t) followed by the first pool; further areas are added as
// pools.  The kit is plain C-style code for the microcontroller: no host
// dependency, no locking (callers serialise).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Payload alignment and the granularity of every block size.
inline constexpr size_t TLSF_ALIGN = 8;
inline constexpr unsigned TLSF_ALIGN_LOG2 = 3;

// 32 second-level lists per power of two: a block found for a request is at
// most about 3% larger than the request's size class needs.
inline constexpr unsigned TLSF_SL_LOG2 = 5;
inline constexpr unsigned TLSF_SL_COUNT = 1u << TLSF_SL_LOG2;

// Sizes below this go to first-level list 0 in steps of TLSF_ALIGN.
inline constexpr unsigned TLSF_FL_SHIFT = TLSF_SL_LOG2 + TLSF_ALIGN_LOG2;
inline constexpr size_t TLSF_SMALL_BLOCK = size_t(1) << TLSF_FL_SHIFT;

// The largest area tlsf_create or tlsf_add_pool accepts.  Its blocks are all
// below 2^20 bytes, so the top first-level list covers [2^19, 2^20): list 0
// for small sizes plus one list per bit from 8 to 19.
inline constexpr size_t TLSF_POOL_BYTES_MAX = 0xF0000;
inline constexpr unsigned TLSF_FL_TOP_BIT = 19;
inline constexpr unsigned TLSF_FL_COUNT = TLSF_FL_TOP_BIT - TLSF_FL_SHIFT + 2;
static_assert(TLSF_POOL_BYTES_MAX < (size_t(1) << (TLSF_FL_TOP_BIT + 1)));
static_assert(TLSF_SL_COUNT <= 32 && TLSF_FL_COUNT <= 32, "bitmaps are 32-bit words");

// A block.  `size` is the payload in bytes (a multiple of TLSF_ALIGN) with
// TLSF_BLOCK_FREE in bit 0; the payload starts at `next_free`, so a used
// block costs only the two header words.  A free block keeps its links in
// its first payload bytes, which is why no payload is smaller than two
// pointers.  `prev_phys` is always valid (null for a pool's first block).
struct tlsf_block_t {
    tlsf_block_t *prev_phys;
    size_t size;
    tlsf_block_t *next_free;
    tlsf_block_t *prev_free;
};

inline constexpr size_t TLSF_BLOCK_FREE = 1;
inline constexpr size_t TLSF_BLOCK_HEADER = offsetof(tlsf_block_t, next_free);
inline constexpr size_t TLSF_BLOCK_MIN = sizeof(tlsf_block_t) - TLSF_BLOCK_HEADER;
static_assert(TLSF_BLOCK_HEADER % TLSF_ALIGN == 0 && TLSF_BLOCK_MIN % TLSF_ALIGN == 0,
              "headers and the smallest payload keep payloads aligned");

// A pool's record, at the pool's (aligned) start; its first block follows.
struct tlsf_pool_t {
    tlsf_pool_t *next;
    tlsf_block_t *sentinel;
};

// The control record of an instance.  Invariant: bit s of sl_bitmap[f] is
// set exactly when lists[f][s] is non-empty, and bit f of fl_bitmap exactly
// when sl_bitmap[f] is non-zero.  lists[f][s] holds the free blocks whose
// size maps to (f, s); a list is doubly linked through next_free/prev_free
// and ends in null.
struct tlsf_t {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[TLSF_FL_COUNT];
    tlsf_block_t *lists[TLSF_FL_COUNT][TLSF_SL_COUNT];
    tlsf_pool_t *pools;  // newest first
};

// Makes an instance in [mem, mem + bytes): the control record, then the first
// pool.  Null when the area is too small for both or larger than
// TLSF_POOL_BYTES_MAX.
tlsf_t *tlsf_create(void *mem, size_t bytes);
// Adds [mem, mem + bytes) as a further pool.  Null when it is too small for
// one block or larger than TLSF_POOL_BYTES_MAX.
tlsf_pool_t *tlsf_add_pool(tlsf_t *tlsf, void *mem, size_t bytes);

// The usual three.  tlsf_malloc(0) gives a smallest block; the memory is not
// cleared.  tlsf_free ignores null and, as a cheap guard against a repeated
// free, a block still marked free.
// tlsf_realloc grows into a free neighbour or shrinks in place when it can,
// else moves; (null, n) allocates, (p, 0) frees and gives null, and on
// failure the old block is left as it was.
void *tlsf_malloc(tlsf_t *tlsf, size_t bytes);
void tlsf_free(tlsf_t *tlsf, void *ptr);
void *tlsf_realloc(tlsf_t *tlsf, void *ptr, size_t bytes);

// Usable bytes of an allocated block (at least what was asked for).
size_t tlsf_block_size(const void *ptr);

// The largest request that a free block of `free_size` payload bytes is sure
// to serve: requests are rounded up to the bottom of the next size class so
// that any block of a searched list fits, hence a block serves requests up to
// the bottom of its own class.
size_t tlsf_max_request(size_t free_size);

// Calls `walker` for every block of a pool, in address order (the sentinel
// excluded), or of every pool of an instance.
typedef void (*tlsf_walker_t)(void *ptr, size_t size, bool used, void *user);
void tlsf_walk_pool(const tlsf_pool_t *pool, tlsf_walker_t walker, void *user);
void tlsf_walk(const tlsf_t *tlsf, tlsf_walker_t walker, void *user);

// Checks every invariant of the instance: block chains, neighbour links, no
// adjacent free blocks, lists against bitmaps and against the blocks found in
// the pools.  Returns the number of faults and describes the first in *what
// (null when there is none).  For tests and debug builds.
size_t tlsf_check(const tlsf_t *tlsf, const char **what);
