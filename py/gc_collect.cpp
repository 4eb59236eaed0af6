// Mark and sweep.
//
// Marking is iterative over a fixed 64-entry stack of word ranges in the
// state record (see mark_subtree).  A block that is marked while the stack
// cannot take it is left unpushed and the overflow flag is set; the end of
// the collection then rescans every marked block until no overflow happens,
// so no mark is lost.
#include <string.h>

#include "py/gc.h"
#include "py/map.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port_heap.h"
#include "py/gc_table.h"

namespace {

constexpr uint16_t GC_COLLECTING = 1;

// Marks the allocation that word points at, if it heads one; returns
// whether it was newly marked.
inline bool mark_word(uintptr_t word, ql_state_mem_area_t **area_out, size_t *block_out) {
    if (!gc_mark_candidate(word)) {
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

constexpr size_t MARK_CHILDREN_PER_RANGE = 8;

// The words of the allocation headed by block, as a range to scan.
inline const uintptr_t *allocation_words(const ql_state_mem_area_t *area, size_t block, const uintptr_t **end) {
    const uintptr_t *words = (const uintptr_t *)gc_block_ptr(area, block);
    *end = words + gc_allocation_blocks(area, block) * (GC_BYTES_PER_BLOCK / sizeof(uintptr_t));
    return words;
}

// Marks everything reachable from the allocation headed by block, which is
// marked already.
//
// The stack holds ranges of words still to scan.  Scanning a range marks
// each HEAD a word addresses; a child with words of its own is pushed, up
// to MARK_CHILDREN_PER_RANGE children and while more than one slot is free.
// After that the rest of the range (from the word of the child not yet
// marked) takes the slot of its first child, which moves to the top: the
// rest is scanned once the children are done, so a wide allocation (a long
// list, a large dict) neither overflows the stack nor crowds out its
// children's children.  Only a range that cannot push even one child marks
// it without pushing and sets the overflow flag, for the rescan at the end
// of the collection.  The bounds are read once: table writes could alias
// them as far as the compiler knows.
void mark_subtree(ql_state_mem_area_t *area, size_t block) {
    if (!gc_bit(area->gc_collect_table_start, block)) {
        return;
    }
    const uintptr_t low = QL_STATE_MEM(gc_mark_low);
    const size_t span = QL_STATE_MEM(gc_mark_span);
    const uintptr_t **stack_next = QL_STATE_MEM(gc_scan_next);
    const uintptr_t **stack_end = QL_STATE_MEM(gc_scan_end);
    size_t depth = 0;
    const uintptr_t *end;
    const uintptr_t *next = allocation_words(area, block, &end);
    for (;;) {
        const size_t base = depth; // where this range's children go
        for (; next < end; ++next) {
            uintptr_t word = *next;
            if ((word & (GC_BYTES_PER_BLOCK - 1)) != 0 || word - low >= span) {
                continue;
            }
            ql_state_mem_area_t *child_area = gc_area_of((const void *)word);
            if (child_area == nullptr) {
                continue;
            }
            size_t child = gc_block_of(child_area, (const void *)word);
            if (gc_block_state(child_area, child) != AT_HEAD) {
                continue;
            }
            if (!gc_bit(child_area->gc_collect_table_start, child)) {
                gc_set_block_state(child_area, child, AT_MARK); // nothing in it to scan
                continue;
            }
            if (depth + 1 < GC_MARK_STACK_DEPTH && depth - base < MARK_CHILDREN_PER_RANGE) {
                gc_set_block_state(child_area, child, AT_MARK);
                stack_next[depth] = allocation_words(child_area, child, &stack_end[depth]);
                ++depth;
                continue;
            }
            if (depth > base) {
                stack_next[depth] = stack_next[base];
                stack_end[depth] = stack_end[base];
                stack_next[base] = next;
                stack_end[base] = end;
                ++depth;
                break;
            }
            gc_set_block_state(child_area, child, AT_MARK);
            QL_STATE_MEM(gc_stack_overflow) = 1;
        }
        if (depth == 0) {
            return;
        }
        --depth;
        next = stack_next[depth];
        end = stack_end[depth];
    }
}

void rescan_after_overflow() {
    while (QL_STATE_MEM(gc_stack_overflow)) {
        QL_STATE_MEM(gc_stack_overflow) = 0;
        for (ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
            for (size_t block = 0; block <= area->gc_last_used_block; ++block) {
                if (gc_block_state(area, block) == AT_MARK && gc_bit(area->gc_collect_table_start, block)) {
                    mark_subtree(area, block);
                }
            }
        }
    }
}

// Every dead object with a finaliser, in every area, before anything is
// freed, so a finaliser still sees the other dead objects it refers to.
// The finaliser table is read a word (32 blocks) at a time, and re-read
// after every call: a finaliser may free allocations.
void run_finalisers() {
    for (ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        if (gc_area_blocks(area) == 0) {
            continue;
        }
        const size_t last = area->gc_last_used_block;
        uint8_t *table = area->gc_finaliser_table_start;
        const size_t bytes = last / 8 + 1;
        for (size_t i = 0; i < bytes; ++i) {
            while (i + 4 <= bytes) {
                uint32_t word;
                memcpy(&word, &table[i], sizeof(word));
                if (word != 0) {
                    break;
                }
                i += 4;
            }
            if (i >= bytes || table[i] == 0) {
                continue;
            }
            for (size_t block = i * 8; block < i * 8 + 8 && block <= last; ++block) {
                if (!gc_bit(table, block) || gc_block_state(area, block) != AT_HEAD) {
                    continue;
                }
                void *obj = gc_block_ptr(area, block);
                // Clear the bit first: a finaliser runs once, even if it fails.
                gc_set_bit(table, block, false);
                if (*(void **)obj != nullptr) {
                    gc_finalise(obj);
                }
            }
        }
    }
}

// What the sweep does to one allocation-table byte (four blocks), given
// whether the TAILs at its start belong to a dead allocation: the new byte,
// and in info bit 0 whether its last blocks still belong to a dead one,
// in bits 1-3 one more than the highest block left in use (0 for none), in
// bits 4-6 how many blocks are left in use.
// A dead HEAD and its TAILs become FREE; a MARK becomes HEAD and keeps its
// TAILs.
struct sweep_step_t {
    uint8_t out;
    uint8_t info;
};

struct sweep_steps_t {
    sweep_step_t step[2][256];
};

constexpr sweep_steps_t make_sweep_steps() {
    sweep_steps_t steps{};
    for (unsigned freeing_in = 0; freeing_in < 2; ++freeing_in) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            bool freeing = freeing_in != 0;
            unsigned out = 0;
            unsigned highest = 0;
            unsigned used = 0;
            for (unsigned j = 0; j < GC_BLOCKS_PER_ATB; ++j) {
                unsigned state = (byte >> (2 * j)) & 3;
                unsigned after = state;
                if (state == AT_HEAD) {
                    after = AT_FREE;
                    freeing = true;
                } else if (state == AT_TAIL) {
                    after = freeing ? AT_FREE : AT_TAIL;
                } else if (state == AT_MARK) {
                    after = AT_HEAD;
                    freeing = false;
                } else {
                    freeing = false;
                }
                if (after != AT_FREE) {
                    highest = j + 1;
                    ++used;
                }
                out |= after << (2 * j);
            }
            steps.step[freeing_in][byte] = {(uint8_t)out, (uint8_t)((freeing ? 1 : 0) | highest << 1 | used << 4)};
        }
    }
    return steps;
}

constexpr sweep_steps_t sweep_steps = make_sweep_steps();

// Frees unmarked allocations and unmarks the rest, a table byte at a time;
// returns the number of blocks still in use.  Blocks above
// gc_last_used_block are all FREE, so the sweep stops at its byte.
size_t sweep_area(ql_state_mem_area_t *area) {
    const size_t len = area->gc_alloc_table_byte_len;
    if (len == 0) {
        area->gc_last_used_block = 0;
        return 0;
    }
    uint8_t *table = area->gc_alloc_table_start;
    size_t bytes = area->gc_last_used_block / GC_BLOCKS_PER_ATB + 1;
    if (bytes > len) {
        bytes = len;
    }
    size_t in_use = 0;
    unsigned freeing = 0;
    size_t last_used = 0;
    for (size_t i = 0; i < bytes; ++i) {
        uint8_t byte = table[i];
        if (byte == 0) {
            freeing = 0; // a FREE block ends any allocation
            continue;
        }
        sweep_step_t step = sweep_steps.step[freeing][byte];
        table[i] = step.out;
        freeing = step.info & 1u;
        if (step.info > 1) {
            last_used = i * GC_BLOCKS_PER_ATB + ((step.info >> 1) & 7u) - 1;
            in_use += step.info >> 4;
        }
    }
    area->gc_last_used_block = last_used;
    return in_use;
}

// Sweeps every area, gives empty extra areas back, and marks the heap for
// early growth (see GC_GROW_BELOW_FREE_BLOCKS) when the collection freed
// too little.  A small heap that frees little per collection would
// otherwise collect again after a few kilobytes, each time paying for the
// whole root scan (the C stack, the state, the frame stack) and for marking
// the live objects.
void sweep() {
    // Maps freed here may have their tables (and themselves) reused: what
    // was remembered about a map by its table and count no longer holds.
    ++ql_map_removals;
    ql_state_mem_area_t *prev = &QL_STATE_MEM(area);
    size_t used = sweep_area(prev);
    size_t total = gc_area_blocks(prev);
    while (ql_state_mem_area_t *area = prev->next) {
        size_t area_used = sweep_area(area);
        if (area_used != 0) {
            used += area_used;
            total += gc_area_blocks(area);
            prev = area;
        } else {
            prev->next = area->next;
            port_free(area);
        }
    }
    size_t free = total - used;
    QL_STATE_MEM(gc_grow_before_collecting) = total < GC_GROW_EARLY_LIMIT_BLOCKS &&
                                              (free < total / 2 || free < GC_GROW_BELOW_FREE_BLOCKS);
}

void finish_collection() {
    rescan_after_overflow();
    run_finalisers();
    sweep();
    QL_STATE_MEM(gc_last_free_area) = &QL_STATE_MEM(area);
    for (ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
        area->gc_run_hint_len = 0;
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
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        if (gc_area_blocks(area) == 0) {
            continue;
        }
        if ((uintptr_t)area->gc_pool_start < low) {
            low = (uintptr_t)area->gc_pool_start;
        }
        if ((uintptr_t)area->gc_pool_end > high) {
            high = (uintptr_t)area->gc_pool_end;
        }
    }
    QL_STATE_MEM(gc_mark_low) = low;
    QL_STATE_MEM(gc_mark_span) = high > low ? high - low : 0;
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
