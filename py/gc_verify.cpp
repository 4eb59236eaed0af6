// Consistency check of the heap's tables for tests and debug builds.
#include "py/gc.h"
#include "py/state.h"
#include "py/gc_table.h"

namespace {

// Checking carries on after a failure, so faults counts every failed check, while first keeps just
// the text of the earliest one and stays null when none failed.
struct verifier_t {
    size_t faults;
    const char *first;
};

void fault(verifier_t *v, bool bad, const char *what) {
    if (bad && v->faults++ == 0) {
        v->first = what;
    }
}

void verify_area(verifier_t *v, const ql_state_mem_area_t *area, bool before_search_start) {
    size_t blocks = gc_area_blocks(area);
    if (blocks == 0) {
        return;
    }
    fault(v, ((uintptr_t)area->gc_pool_start & (GC_BYTES_PER_BLOCK - 1)) != 0, "pool not block aligned");
    fault(v, area->gc_pool_end != area->gc_pool_start + blocks * GC_BYTES_PER_BLOCK, "pool size does not match the table");
    // The collect table holds one bit per block, so its length is rounded up to whole bytes: 12
    // blocks take (12 + 7) / 8 = 2 bytes.
    fault(v, area->gc_collect_table_start + (blocks + 7) / 8 > area->gc_pool_start, "tables overlap the pool");
    fault(v, area->gc_alloc_table_start[area->gc_alloc_table_byte_len] != 0, "gap byte after the allocation table is not zero");
    bool collecting = (QL_STATE_THREAD(gc_lock_depth) & 1) != 0;
    size_t first_free = blocks;
    // Starting from FREE makes a TAIL in block 0 a fault; gc_alloc_start relies on that when it
    // walks down to a head.
    unsigned prev = AT_FREE;
    size_t free_run = 0;
    for (size_t block = 0; block < blocks; ++block) {
        unsigned state = gc_block_state(area, block);
        free_run = state == AT_FREE ? free_run + 1 : 0;
        // The run grows block by block and is first reported where it reaches the hint length.
        // With length 4 and hint block 20, free blocks 10 to 13 fail at block 13, but 17 to 20
        // pass, because that run is complete only at block 20.
        fault(v, area->gc_run_hint_len != 0 && free_run >= area->gc_run_hint_len && block < area->gc_run_hint_block,
            "free run below the run search start");
        fault(v, state == AT_TAIL && prev == AT_FREE, "tail block without a head");
        fault(v, state == AT_MARK && !collecting, "marked block outside a collection");
        fault(v, state != AT_FREE && block > area->gc_last_used_block, "block in use above the last used block");
        fault(v, gc_bit(area->gc_finaliser_table_start, block) && (state == AT_FREE || state == AT_TAIL),
            "finaliser bit on a block that heads no allocation");
        if (state == AT_FREE && first_free == blocks) {
            first_free = block;
        }
        prev = state;
    }
    // first_free still equals blocks when the area is full. A search index of 3 demands that
    // blocks 0 to 11 are in use.
    fault(v, first_free < area->gc_last_free_atb_index * GC_BLOCKS_PER_ATB, "free block before the search start");
    fault(v, before_search_start && first_free < blocks, "free block in an area the search skips");
}

} // namespace

size_t gc_verify(const char **what) {
    verifier_t v = {0, nullptr};
    const ql_state_mem_area_t *search_start = QL_STATE_MEM(gc_last_free_area);
    bool before_search_start = true;
    // A null search start needs no listing. before_search_start then stays true, so a free block
    // in any area is a fault.
    bool search_start_listed = search_start == nullptr;
    size_t areas = 0;
    for (const ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        if (area == search_start) {
            before_search_start = false;
            search_start_listed = true;
        }
        verify_area(&v, area, before_search_start);
        for (const ql_state_mem_area_t *other = area->next; other != nullptr; other = other->next) {
            fault(&v, gc_area_holds(area, other) || gc_area_holds(other, area->gc_pool_start), "areas overlap");
        }
        if (++areas > 1000) {
            fault(&v, true, "area list does not end");
            break;
        }
    }
    fault(&v, !search_start_listed, "search start is not an area of the heap");
    if (what != nullptr) {
        *what = v.first;
    }
    return v.faults;
}
