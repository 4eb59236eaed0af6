// Two-level segregated fit allocator: instances, pools, allocation.
#include "lib/tlsf/tlsf.h"

#include <string.h>

#include "lib/tlsf/tlsf_block.h"

// Hands out and takes back blocks of varying size inside memory areas supplied by the caller. A
// request becomes a payload size, the bitmaps lead to a list whose head fits, and the surplus of
// that block is cut off and released again. Releasing merges a block with its free neighbours
// before listing it, and a new pool's first block enters by the same path. The list is derived
// from the block's size, so a block must be unlisted before its size changes.
static uintptr_t align_up(uintptr_t value) {
    return (value + TLSF_ALIGN - 1) & ~(uintptr_t)(TLSF_ALIGN - 1);
}

static void list_insert(tlsf_t *tlsf, tlsf_block_t *block) {
    tlsf_class_t c = tlsf_class_of(tlsf_size_of(block));
    tlsf_block_t *head = tlsf->lists[c.fl][c.sl];
    block->next_free = head;
    block->prev_free = nullptr;
    if (head) {
        head->prev_free = block;
    }
    tlsf->lists[c.fl][c.sl] = block;
    tlsf->sl_bitmap[c.fl] |= 1u << c.sl;
    tlsf->fl_bitmap |= 1u << c.fl;
}

static void list_remove(tlsf_t *tlsf, tlsf_block_t *block) {
    tlsf_class_t c = tlsf_class_of(tlsf_size_of(block));
    if (block->next_free) {
        block->next_free->prev_free = block->prev_free;
    }
    if (block->prev_free) {
        block->prev_free->next_free = block->next_free;
        // A block with a predecessor is not the head, so its list stays non-empty and the bitmaps
        // still hold.
        return;
    }
    tlsf->lists[c.fl][c.sl] = block->next_free;
    if (!block->next_free) {
        tlsf->sl_bitmap[c.fl] &= ~(1u << c.sl);
        if (!tlsf->sl_bitmap[c.fl]) {
            tlsf->fl_bitmap &= ~(1u << c.fl);
        }
    }
}

// Marks a block free, merges it with free neighbours and lists the result.
static void release(tlsf_t *tlsf, tlsf_block_t *block) {
    tlsf_block_t *prev = block->prev_phys;
    if (prev && tlsf_is_free(prev)) {
        list_remove(tlsf, prev);
        // Sizes and the header are multiples of 8, so the sum leaves the free flag in bit 0 as it
        // was.
        prev->size += TLSF_BLOCK_HEADER + tlsf_size_of(block);
        block = prev;
    }
    tlsf_block_t *next = tlsf_next_phys(block);
    // The last block of a pool meets the sentinel here, whose clear free flag stops the merge.
    if (tlsf_is_free(next)) {
        list_remove(tlsf, next);
        block->size = tlsf_size_of(block) + TLSF_BLOCK_HEADER + tlsf_size_of(next);
    }
    block->size |= TLSF_BLOCK_FREE;
    tlsf_next_phys(block)->prev_phys = block;
    list_insert(tlsf, block);
}

// Shrinks a used block to `size` and releases the rest as a block of its
// own, when the rest can hold one.
static void trim(tlsf_t *tlsf, tlsf_block_t *block, size_t size) {
    size_t have = tlsf_size_of(block);
    // With 4-byte pointers the rest needs 8 bytes of header and 8 of payload: cutting 40 to 24
    // splits off a block of 8, while cutting 32 to 24 leaves the surplus in the block.
    if (have < size + TLSF_BLOCK_HEADER + TLSF_BLOCK_MIN) {
        return;
    }
    block->size = size;
    tlsf_block_t *rest = tlsf_next_phys(block);
    rest->prev_phys = block;
    rest->size = have - size - TLSF_BLOCK_HEADER;
    release(tlsf, rest);
}

// The payload size a request needs, or 0 when no block can be that large.
static size_t request_size(size_t bytes) {
    // Tested before rounding up, which could wrap for a huge request.
    if (bytes > TLSF_BLOCK_SIZE_MAX) {
        return 0;
    }
    size_t size = align_up(bytes);
    return size < TLSF_BLOCK_MIN ? TLSF_BLOCK_MIN : size;
}

// A free block of at least `size` bytes: the head of the first non-empty list
// whose every block is that large.
static tlsf_block_t *find_fit(const tlsf_t *tlsf, size_t size) {
    // A size of 1000 lies in the class 992 to 1007, which may hold blocks that are too small.
    // Adding the step of 16 less 1 gives 1015, so the search starts at the class from 1008.
    tlsf_class_t c = tlsf_class_of(size + tlsf_class_step(size) - 1);
    uint32_t sl_map = tlsf->sl_bitmap[c.fl] & (~0u << c.sl);
    if (!sl_map) {
        uint32_t fl_map = tlsf->fl_bitmap & (~0u << (c.fl + 1));
        if (!fl_map) {
            return nullptr;
        }
        c.fl = __builtin_ctz(fl_map);
        sl_map = tlsf->sl_bitmap[c.fl];
    }
    return tlsf->lists[c.fl][__builtin_ctz(sl_map)];
}

tlsf_pool_t *tlsf_add_pool(tlsf_t *tlsf, void *mem, size_t bytes) {
    if (bytes > TLSF_POOL_BYTES_MAX) {
        return nullptr;
    }
    uintptr_t start = align_up((uintptr_t)mem);
    uintptr_t end = ((uintptr_t)mem + bytes) & ~(uintptr_t)(TLSF_ALIGN - 1);
    // The record, the first block's header and the sentinel's header. With 4-byte pointers that is
    // 24 bytes, so an aligned area of 1024 yields one block of 1000.
    size_t overhead = sizeof(tlsf_pool_t) + 2 * TLSF_BLOCK_HEADER;
    if (end < start || end - start < overhead + TLSF_BLOCK_MIN) {
        return nullptr;
    }
    tlsf_pool_t *pool = (tlsf_pool_t *)start;
    tlsf_block_t *block = tlsf_first_block(pool);
    tlsf_block_t *sentinel = (tlsf_block_t *)(end - TLSF_BLOCK_HEADER);
    block->prev_phys = nullptr;
    block->size = (end - start) - overhead;
    sentinel->prev_phys = block;
    sentinel->size = 0;
    pool->sentinel = sentinel;
    pool->next = tlsf->pools;
    tlsf->pools = pool;
    release(tlsf, block);
    return pool;
}

tlsf_t *tlsf_create(void *mem, size_t bytes) {
    uintptr_t start = align_up((uintptr_t)mem);
    size_t skip = (start - (uintptr_t)mem) + sizeof(tlsf_t);
    // The second test also keeps bytes - skip below from wrapping.
    if (bytes > TLSF_POOL_BYTES_MAX || bytes < skip) {
        return nullptr;
    }
    tlsf_t *tlsf = (tlsf_t *)start;
    memset(tlsf, 0, sizeof(*tlsf));
    if (!tlsf_add_pool(tlsf, (uint8_t *)mem + skip, bytes - skip)) {
        return nullptr;
    }
    return tlsf;
}

void *tlsf_malloc(tlsf_t *tlsf, size_t bytes) {
    size_t size = request_size(bytes);
    tlsf_block_t *block = size ? find_fit(tlsf, size) : nullptr;
    if (!block) {
        return nullptr;
    }
    list_remove(tlsf, block);
    block->size &= ~TLSF_BLOCK_FREE;
    trim(tlsf, block, size);
    return tlsf_payload_of(block);
}

void tlsf_free(tlsf_t *tlsf, void *ptr) {
    if (ptr && !tlsf_is_free(tlsf_block_of(ptr))) {
        release(tlsf, tlsf_block_of(ptr));
    }
}

void *tlsf_realloc(tlsf_t *tlsf, void *ptr, size_t bytes) {
    if (!ptr) {
        return tlsf_malloc(tlsf, bytes);
    }
    if (bytes == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    size_t size = request_size(bytes);
    if (!size) {
        return nullptr;
    }
    tlsf_block_t *block = tlsf_block_of(ptr);
    size_t have = tlsf_size_of(block);
    if (size > have) {
        tlsf_block_t *next = tlsf_next_phys(block);
        if (!tlsf_is_free(next) || have + TLSF_BLOCK_HEADER + tlsf_size_of(next) < size) {
            void *moved = tlsf_malloc(tlsf, bytes);
            if (moved) {
                memcpy(moved, ptr, have);
                tlsf_free(tlsf, ptr);
            }
            return moved;
        }
        list_remove(tlsf, next);
        block->size = have + TLSF_BLOCK_HEADER + tlsf_size_of(next);
        // trim may return without splitting, so the block above is relinked here and not left to
        // release.
        tlsf_next_phys(block)->prev_phys = block;
    }
    trim(tlsf, block, size);
    return ptr;
}

size_t tlsf_block_size(const void *ptr) {
    return tlsf_size_of(tlsf_block_of(ptr));
}

// With 1000 free bytes the step is 16 and the result 992: a request of 993 is rounded to 1000 and
// searched for from 1008 upwards, past this block.
size_t tlsf_max_request(size_t free_size) {
    return free_size & ~(tlsf_class_step(free_size) - 1);
}
