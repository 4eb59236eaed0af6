// Mark and sweep.
//
// Marking is iterative over a fixed 64-entry stack in the state record.  A
// block that is marked while the stack is full is left unpushed and the
// overflow flag is set; the end of the collection then rescans every marked
// block until no overflow happens, so no mark is lost.
#include <string.h>

#include "py/gc.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port_heap.h"
#include "py/gc_table.h"

namespace {

constexpr uint16_t GC_COLLECTING = 1;

// Marks the allocation that word points at, if it heads one; returns
// whether it was newly marked.
bool mark_word(uintptr_t word, ql_state_mem_area_t **area_out, size_t *block_out) {
    if ((word & (GC_BYTES_PER_BLOCK - 1)) != 0) {
        return false;
    }
    ql_state_mem_area_t *area = gc_area_of((const void *)word);
    if (area == nullptr) {
        return false;
    }
    size_t block = gc_block_of(area, (const void *)word);
    if (gc_block_state(area, block) != AT_HEAD) {
        return false;
    }
    gc_set_block_state(area, block, AT_MARK);
    *area_out = area;
    *block_out = block;
    return true;
}

// Marks everything reachable from an already marked allocation.
void mark_subtree(ql_state_mem_area_t *area, size_t block) {
    size_t depth = 0;
    for (;;) {
        if (gc_bit(area->gc_collect_table_start, block)) {
            const uintptr_t *words = (const uintptr_t *)gc_block_ptr(area, block);
            size_t n_words = gc_allocation_blocks(area, block) * GC_BYTES_PER_BLOCK / sizeof(uintptr_t);
            for (size_t i = 0; i < n_words; ++i) {
                ql_state_mem_area_t *child_area;
                size_t child;
                if (!mark_word(words[i], &child_area, &child)) {
                    continue;
                }
                if (depth < GC_MARK_STACK_DEPTH) {
                    QL_STATE_MEM(gc_area_stack)[depth] = child_area;
                    QL_STATE_MEM(gc_block_stack)[depth] = child;
                    ++depth;
                } else {
                    QL_STATE_MEM(gc_stack_overflow) = 1;
                }
            }
        }
        if (depth == 0) {
            return;
        }
        --depth;
        area = QL_STATE_MEM(gc_area_stack)[depth];
        block = QL_STATE_MEM(gc_block_stack)[depth];
    }
}

void rescan_after_overflow() {
    while (QL_STATE_MEM(gc_stack_overflow)) {
        QL_STATE_MEM(gc_stack_overflow) = 0;
        for (ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
            for (size_t block = 0; block <= area->gc_last_used_block; ++block) {
                if (gc_block_state(area, block) == AT_MARK) {
                    mark_subtree(area, block);
                }
            }
        }
    }
}

// Every dead object with a finaliser, in every area, before anything is
// freed, so a finaliser still sees the other dead objects it refers to.
void run_finalisers() {
    for (ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t blocks = gc_area_blocks(area);
        for (size_t block = 0; block <= area->gc_last_used_block && block < blocks; ++block) {
            if (!gc_bit(area->gc_finaliser_table_start, block) || gc_block_state(area, block) != AT_HEAD) {
                continue;
            }
            void *obj = gc_block_ptr(area, block);
            // Clear the bit first: a finaliser runs once, even if it fails.
            gc_set_bit(area->gc_finaliser_table_start, block, false);
            if (*(void **)obj != nullptr) {
                gc_finalise(obj);
            }
        }
    }
}

// Frees unmarked allocations and unmarks the rest; returns whether any
// block of the area is still in use.
bool sweep_area(ql_state_mem_area_t *area) {
    bool in_use = false;
    bool freeing = false;
    size_t last_used = 0;
    size_t blocks = gc_area_blocks(area);
    for (size_t block = 0; block <= area->gc_last_used_block && block < blocks; ++block) {
        switch (gc_block_state(area, block)) {
        case AT_HEAD:
            gc_set_block_state(area, block, AT_FREE);
            freeing = true;
            break;
        case AT_TAIL:
            if (freeing) {
                gc_set_block_state(area, block, AT_FREE);
            } else {
                last_used = block;
            }
            break;
        case AT_MARK:
            gc_set_block_state(area, block, AT_HEAD);
            freeing = false;
            in_use = true;
            last_used = block;
            break;
        default:
            freeing = false;
            break;
        }
    }
    area->gc_last_used_block = last_used;
    return in_use;
}

void sweep() {
    ql_state_mem_area_t *prev = &QL_STATE_MEM(area);
    sweep_area(prev);
    while (ql_state_mem_area_t *area = prev->next) {
        if (sweep_area(area)) {
            prev = area;
        } else {
            prev->next = area->next;
            port_free(area);
        }
    }
}

void finish_collection() {
    rescan_after_overflow();
    run_finalisers();
    sweep();
    QL_STATE_MEM(gc_last_free_area) = &QL_STATE_MEM(area);
    for (ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
    }
    QL_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_COLLECTING;
}

} // namespace

void gc_collect_ptr(void *ptr) {
    ql_state_mem_area_t *area;
    size_t block;
    if (mark_word((uintptr_t)ptr, &area, &block)) {
        mark_subtree(area, block);
    }
}

void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        gc_collect_ptr(ptrs[i]);
    }
}

void gc_collect_start() {
    QL_STATE_THREAD(gc_lock_depth) |= GC_COLLECTING;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    gc_collect_root(ql_state_root_start(), ql_state_root_words());
    void **pystack = (void **)QL_STATE_THREAD(pystack_start);
    if (pystack != nullptr) {
        gc_collect_root(pystack, (size_t)((void **)QL_STATE_THREAD(pystack_cur) - pystack));
    }
}

void gc_collect_end() {
    finish_collection();
}

void gc_sweep_all() {
    QL_STATE_THREAD(gc_lock_depth) |= GC_COLLECTING;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    finish_collection();
}

void gc_deinit() {
    gc_sweep_all();
    memset(&QL_STATE_MEM(area), 0, sizeof(QL_STATE_MEM(area)));
}
