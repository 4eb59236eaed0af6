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

// Marks everything reachable from an already marked allocation.  The
// bounds are read once: table writes could alias them as far as the
// compiler knows.
void mark_subtree(ql_state_mem_area_t *area, size_t block) {
    const uintptr_t low = QL_STATE_MEM(gc_mark_low);
    const size_t span = QL_STATE_MEM(gc_mark_span);
    size_t depth = 0;
    for (;;) {
        if (gc_bit(area->gc_collect_table_start, block)) {
            const uintptr_t *words = (const uintptr_t *)gc_block_ptr(area, block);
            const uintptr_t *end = words + gc_allocation_blocks(area, block) * GC_BYTES_PER_BLOCK / sizeof(uintptr_t);
            for (; words < end; ++words) {
                uintptr_t word = *words;
                ql_state_mem_area_t *child_area;
                size_t child;
                if ((word & (GC_BYTES_PER_BLOCK - 1)) != 0 || word - low >= span ||
                    !mark_word(word, &child_area, &child)) {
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
// in bits 1-3 one more than the highest block left in use (0 for none).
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
                }
                out |= after << (2 * j);
            }
            steps.step[freeing_in][byte] = {(uint8_t)out, (uint8_t)((freeing ? 1 : 0) | highest << 1)};
        }
    }
    return steps;
}

constexpr sweep_steps_t sweep_steps = make_sweep_steps();

// Frees unmarked allocations and unmarks the rest, a table byte at a time;
// returns whether any block of the area is still in use.  Blocks above
// gc_last_used_block are all FREE, so the sweep stops at its byte.
bool sweep_area(ql_state_mem_area_t *area) {
    const size_t len = area->gc_alloc_table_byte_len;
    if (len == 0) {
        area->gc_last_used_block = 0;
        return false;
    }
    uint8_t *table = area->gc_alloc_table_start;
    size_t bytes = area->gc_last_used_block / GC_BLOCKS_PER_ATB + 1;
    if (bytes > len) {
        bytes = len;
    }
    bool in_use = false;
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
            last_used = i * GC_BLOCKS_PER_ATB + (step.info >> 1) - 1;
            in_use = true;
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
