// The integrity checker: every invariant of tlsf.h, verified from scratch.
// Each walk is bounded so that a corrupted chain or list ends the check
// instead of looping.
#include "lib/tlsf/tlsf.h"

#include "lib/tlsf/tlsf_block.h"

namespace {

// Verifies an instance from two sides and counts the disagreements. The pools are walked block by
// block, looking up each free block in the list its size maps to; then the lists are walked and
// compared with the bitmaps. Finally the two totals of free blocks are compared. One record
// carries the instance, the walk bound and the fault tally through the helpers, and the bound must
// be complete before the first pool is walked.
struct check_t {
    const tlsf_t *tlsf;
    size_t block_bound;  // more blocks than all pools can hold
    size_t faults;
    const char *first;
};

void fault(check_t *check, const char *what) {
    // The old count is tested, so later faults raise the tally but leave the first message in
    // place.
    if (check->faults++ == 0) {
        check->first = what;
    }
}

// The block's size must already have passed the range check in check_pool, because the class
// computed from it indexes the lists unchecked.
bool is_listed(const check_t *check, const tlsf_block_t *block) {
    tlsf_class_t c = tlsf_class_of(tlsf_size_of(block));
    const tlsf_block_t *entry = check->tlsf->lists[c.fl][c.sl];
    for (size_t n = 0; entry && n < check->block_bound; entry = entry->next_free, n++) {
        if (entry == block) {
            return true;
        }
    }
    return false;
}

// Walks one pool's chain; returns the number of free blocks in it.
size_t check_pool(check_t *check, const tlsf_pool_t *pool) {
    size_t free_blocks = 0;
    const tlsf_block_t *prev = nullptr;
    const tlsf_block_t *block = tlsf_first_block(pool);
    while (block != pool->sentinel) {
        if (block > pool->sentinel) {
            fault(check, "block chain runs past the pool's sentinel");
            return free_blocks;
        }
        size_t size = tlsf_size_of(block);
        // The next block's address and the list lookup both depend on the size, so a bad one ends
        // this pool's walk. The minimum also makes sure that each step moves forward.
        if (size < TLSF_BLOCK_MIN || size > TLSF_BLOCK_SIZE_MAX || size % TLSF_ALIGN != 0) {
            fault(check, "block size is not a valid payload size");
            return free_blocks;
        }
        // The walk goes on after this fault, since it steps by size and does not follow prev_phys.
        if (block->prev_phys != prev) {
            fault(check, "prev_phys does not name the block below");
        }
        if (tlsf_is_free(block)) {
            free_blocks++;
            if (prev && tlsf_is_free(prev)) {
                fault(check, "two free blocks are adjacent");
            }
            if (!is_listed(check, block)) {
                fault(check, "free block is missing from its size-class list");
            }
        }
        prev = block;
        block = tlsf_next_phys(block);
    }
    // The raw size is compared, so a free flag set on the sentinel counts as damage too.
    if (pool->sentinel->prev_phys != prev || pool->sentinel->size != 0) {
        fault(check, "pool sentinel is damaged");
    }
    return free_blocks;
}

// Walks every list against the bitmaps; returns the number of listed blocks.
size_t check_lists(check_t *check) {
    const tlsf_t *tlsf = check->tlsf;
    size_t listed = 0;
    for (unsigned fl = 0; fl < TLSF_FL_COUNT; fl++) {
        for (unsigned sl = 0; sl < TLSF_SL_COUNT; sl++) {
            const tlsf_block_t *block = tlsf->lists[fl][sl];
            if (((tlsf->sl_bitmap[fl] >> sl) & 1) != (block != nullptr)) {
                fault(check, "second-level bitmap disagrees with its list");
            }
            const tlsf_block_t *prev = nullptr;
            for (size_t n = 0; block; block = block->next_free, n++) {
                // The bound exceeds the number of blocks the pools can hold, so a list this long
                // must repeat or lead astray.
                if (n == check->block_bound) {
                    fault(check, "free list does not end");
                    break;
                }
                tlsf_class_t c = tlsf_class_of(tlsf_size_of(block));
                if (!tlsf_is_free(block)) {
                    fault(check, "listed block is not marked free");
                } else if (c.fl != fl || c.sl != sl) {
                    fault(check, "listed block is in the wrong size class");
                }
                if (block->prev_free != prev) {
                    fault(check, "free list back link is wrong");
                }
                prev = block;
                listed++;
            }
        }
        if (((tlsf->fl_bitmap >> fl) & 1) != (tlsf->sl_bitmap[fl] != 0)) {
            fault(check, "first-level bitmap disagrees with the second level");
        }
    }
    if (tlsf->fl_bitmap >> TLSF_FL_COUNT) {
        fault(check, "first-level bitmap has bits beyond the lists");
    }
    return listed;
}

}  // namespace

size_t tlsf_check(const tlsf_t *tlsf, const char **what) {
    check_t check = {tlsf, 1, 0, nullptr};
    for (const tlsf_pool_t *pool = tlsf->pools; pool; pool = pool->next) {
        // Each block takes at least a header and a smallest payload. With 4-byte pointers a
        // 1024-byte pool has its sentinel at offset 1016, which adds 1016 / 16 = 63; the initial 1
        // keeps the bound above the real count. The pools are summed because a list can mix blocks
        // from several of them.
        check.block_bound += ((uintptr_t)pool->sentinel - (uintptr_t)pool) / (TLSF_BLOCK_HEADER + TLSF_BLOCK_MIN);
    }
    size_t free_blocks = 0;
    for (const tlsf_pool_t *pool = tlsf->pools; pool; pool = pool->next) {
        free_blocks += check_pool(&check, pool);
    }
    // The pool walk finds free blocks that are not listed; comparing totals also exposes listed
    // blocks that no pool walk met.
    if (check_lists(&check) != free_blocks) {
        fault(&check, "lists and pools hold different numbers of free blocks");
    }
    if (what) {
        *what = check.first;
    }
    return check.faults;
}
