// Heap areas, allocation, freeing and reallocation.
#include "py/gc.h"

#include <string.h>

#include "py/print.h"
#include "supervisor/shared/safe_mode.h"
#include "py/state.h"
#include "supervisor/port_heap.h"
#include "py/gc_table.h"

namespace {

ql_state_mem_area_t *first_area() {
    return &QL_STATE_MEM(area);
}

// Allocation-table bytes for an area whose tables and pool share table_bytes
// bytes: per table byte, 8 bits of allocation table, 4 of finaliser table, 4
// of collect table and four 16-byte blocks; one more byte is the gap after
// the allocation table.  The finaliser and collect tables round up to whole
// bytes, which an odd count would push one byte into the pool.
size_t table_bytes_for(size_t table_bytes) {
    if (table_bytes < 1) {
        return 0;
    }
    // 8 / 528 is 1 / 66; dividing first keeps large areas from wrapping.
    size_t atb = (table_bytes - 1) / 66;
    while (atb > 0 && atb + 1 + 2 * ((atb * 4 + 7) / 8) + atb * GC_BLOCKS_PER_ATB * GC_BYTES_PER_BLOCK > table_bytes) {
        --atb;
    }
    return atb;
}

void setup_area(ql_state_mem_area_t *area, uint8_t *tables, uint8_t *end) {
    end = (uint8_t *)((uintptr_t)end & ~(uintptr_t)(GC_BYTES_PER_BLOCK - 1));
    size_t atb = end > tables ? table_bytes_for((size_t)(end - tables)) : 0;
    size_t bit_table_bytes = (atb * GC_BLOCKS_PER_ATB + 7) / 8;
    area->next = nullptr;
    area->gc_alloc_table_start = tables;
    area->gc_alloc_table_byte_len = atb;
    area->gc_finaliser_table_start = tables + atb + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + bit_table_bytes;
    area->gc_pool_end = end;
    area->gc_pool_start = end - atb * GC_BLOCKS_PER_ATB * GC_BYTES_PER_BLOCK;
    area->gc_last_free_atb_index = 0;
    area->gc_run_hint_block = 0;
    area->gc_run_hint_len = 0;
    area->gc_last_used_block = 0;
    if (atb > 0) {
        memset(tables, 0, atb + 1 + 2 * bit_table_bytes);
    }
}

// Bytes of port-heap memory that give an extra area of at least n_blocks
// blocks, whatever the alignment of the memory's end; 0 when impossible.
size_t area_bytes_for_blocks(size_t n_blocks) {
    if (n_blocks > SIZE_MAX / 32) {
        return 0;
    }
    size_t blocks = (n_blocks + 3) & ~(size_t)3;
    size_t bytes = (16 * blocks + blocks / 4 + 2 * ((blocks + 7) / 8) + 68) & ~(size_t)15;
    // The record sits at the start and the end may lose up to 15 bytes to
    // rounding; grow until even the worst case holds n_blocks.
    while (table_bytes_for(bytes - sizeof(ql_state_mem_area_t) - (GC_BYTES_PER_BLOCK - 1)) * GC_BLOCKS_PER_ATB < n_blocks) {
        bytes += GC_BYTES_PER_BLOCK;
    }
    return bytes;
}

size_t blocks_for_bytes(size_t n_bytes) {
    return n_bytes / GC_BYTES_PER_BLOCK + (n_bytes % GC_BYTES_PER_BLOCK != 0);
}

// The first free block at or after the search start, for a one-block
// request: a whole table word (16 blocks) at a time.
inline __attribute__((always_inline)) bool find_one(ql_state_mem_area_t **found_area, size_t *block) {
    for (ql_state_mem_area_t *area = QL_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
        const uint8_t *table = area->gc_alloc_table_start;
        const size_t len = area->gc_alloc_table_byte_len;
        size_t i = area->gc_last_free_atb_index;
        for (; i + 4 <= len; i += 4) {
            uint32_t word;
            memcpy(&word, &table[i], sizeof(word));
            uint32_t free = gc_free_blocks_of(word);
            if (free != 0) {
                *found_area = area;
                *block = i * GC_BLOCKS_PER_ATB + (size_t)__builtin_ctz(free) / 2;
                return true;
            }
        }
        for (; i < len; ++i) {
            uint32_t free = gc_free_blocks_of(table[i]) & 0x55u;
            if (free != 0) {
                *found_area = area;
                *block = i * GC_BLOCKS_PER_ATB + (size_t)__builtin_ctz(free) / 2;
                return true;
            }
        }
        // Full for one-block requests until something here is freed.
        area->gc_last_free_atb_index = len;
    }
    return false;
}

bool find_long_run(size_t n_blocks, ql_state_mem_area_t **found_area, size_t *end_block);

// First-fit search for a run of n_blocks free blocks, from the remembered
// area and table byte.  A run never spans two areas.
bool find_run(size_t n_blocks, ql_state_mem_area_t **found_area, size_t *end_block) {
    if (n_blocks == 1) {
        return find_one(found_area, end_block);
    }
    return find_long_run(n_blocks, found_area, end_block);
}

// The first fit for n_blocks ends at block end of area: no other run of as
// many lies below end, and the allocation takes this one.
bool found_long_run(ql_state_mem_area_t *area, size_t end, size_t n_blocks, ql_state_mem_area_t **found_area,
                    size_t *end_block) {
    area->gc_run_hint_block = end + 1;
    area->gc_run_hint_len = n_blocks;
    *found_area = area;
    *end_block = end;
    return true;
}

// find_run for more than one block, a table word (16 blocks) at a time:
// run counts the free blocks that end the words before; a run may continue
// into the word's first blocks, lie inside it (for up to 16 blocks) or go on
// at its end.
bool find_long_run(size_t n_blocks, ql_state_mem_area_t **found_area, size_t *end_block) {
    for (ql_state_mem_area_t *area = QL_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
        const uint8_t *table = area->gc_alloc_table_start;
        const size_t len = area->gc_alloc_table_byte_len;
        size_t run = 0;
        size_t i = area->gc_last_free_atb_index;
        if (area->gc_run_hint_len != 0 && n_blocks >= area->gc_run_hint_len &&
            area->gc_run_hint_block >= area->gc_run_hint_len) {
            size_t hint = (area->gc_run_hint_block - (area->gc_run_hint_len - 1)) / GC_BLOCKS_PER_ATB;
            if (hint > i) {
                i = hint;
            }
        }
        for (; i + 4 <= len; i += 4) {
            uint32_t word;
            memcpy(&word, &table[i], sizeof(word));
            uint32_t free = gc_free_blocks_of(word);
            size_t first = i * GC_BLOCKS_PER_ATB;
            if (free == 0) {
                run = 0;
                continue;
            }
            uint32_t taken = ~free & 0x55555555u;
            size_t lead = taken == 0 ? 16 : (size_t)__builtin_ctz(taken) / 2;
            if (run + lead >= n_blocks) {
                return found_long_run(area, first + (n_blocks - run) - 1, n_blocks, found_area, end_block);
            }
            if (taken == 0) {
                run += 16;
                continue;
            }
            if (n_blocks <= 16) {
                // Bit 2k stays set where blocks k ... k + have - 1 are free.
                uint32_t starts = free;
                for (size_t have = 1; have < n_blocks;) {
                    size_t step = have < n_blocks - have ? have : n_blocks - have;
                    starts &= starts >> (2 * step);
                    have += step;
                }
                if (starts != 0) {
                    return found_long_run(area, first + (size_t)__builtin_ctz(starts) / 2 + n_blocks - 1, n_blocks,
                                          found_area, end_block);
                }
            }
            run = 15 - (size_t)(31 - __builtin_clz(taken)) / 2;
        }
        for (; i < len; ++i) {
            uint8_t byte = table[i];
            for (size_t j = 0; j < GC_BLOCKS_PER_ATB; ++j) {
                if (((byte >> (2 * j)) & 3) != AT_FREE) {
                    run = 0;
                } else if (++run >= n_blocks) {
                    return found_long_run(area, i * GC_BLOCKS_PER_ATB + j, n_blocks, found_area, end_block);
                }
            }
        }
        // No run of n_blocks anywhere in this area.
        area->gc_run_hint_block = gc_area_blocks(area);
        area->gc_run_hint_len = n_blocks;
    }
    return false;
}

size_t total_blocks() {
    size_t blocks = 0;
    for (ql_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        blocks += gc_area_blocks(area);
    }
    return blocks;
}

// Takes a further area from the port heap, normally as large as the heap
// already is, so that the heap doubles.
bool grow_heap(size_t n_blocks) {
    size_t need = area_bytes_for_blocks(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (need == 0 || avail < need) {
        return false;
    }
    size_t size = area_bytes_for_blocks(total_blocks());
    if (size < need) {
        size = need;
    }
    if (size > avail) {
        size = avail;
    }
    uint8_t *memory = (uint8_t *)port_malloc(size, false);
    if (memory == nullptr) {
        return false;
    }
    gc_add(memory, memory + size);
    // Whatever the reason for growing, the next failure collects first.
    QL_STATE_MEM(gc_grow_before_collecting) = 0;
    return true;
}

void forget_free_hint(ql_state_mem_area_t *area, size_t first_free_block) {
    if (area != QL_STATE_MEM(gc_last_free_area)) {
        QL_STATE_MEM(gc_last_free_area) = first_area();
    }
    if (first_free_block / GC_BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = first_free_block / GC_BLOCKS_PER_ATB;
    }
    // Runs wholly below the first freed block are unchanged.
    if (first_free_block < area->gc_run_hint_block) {
        area->gc_run_hint_block = first_free_block;
    }
}

void free_blocks(ql_state_mem_area_t *area, size_t from, size_t to) {
    gc_set_block_states(area, from, to, AT_FREE);
}

// The area and head block of a live allocation that starts at ptr.
bool find_head(const void *ptr, ql_state_mem_area_t **area, size_t *block) {
    if (((uintptr_t)ptr & (GC_BYTES_PER_BLOCK - 1)) != 0) {
        return false;
    }
    *area = gc_area_of(ptr);
    if (*area == nullptr) {
        return false;
    }
    *block = gc_block_of(*area, ptr);
    unsigned state = gc_block_state(*area, *block);
    return state == AT_HEAD || state == AT_MARK;
}

} // namespace

ql_state_mem_area_t *gc_extra_area_of(const void *ptr) {
    for (ql_state_mem_area_t *area = first_area()->next; area != nullptr; area = area->next) {
        if (gc_area_holds(area, ptr)) {
            return area;
        }
    }
    return nullptr;
}

void gc_init(void *start, void *end) {
    setup_area(first_area(), (uint8_t *)start, (uint8_t *)end);
    QL_STATE_THREAD(gc_lock_depth) = 0;
    QL_STATE_MEM(gc_last_free_area) = first_area();
    QL_STATE_MEM(gc_auto_collect_enabled) = 1;
    QL_STATE_MEM(gc_grow_before_collecting) = 0;
    QL_STATE_MEM(gc_stack_overflow) = 0;
}

void gc_add(void *start, void *end) {
    // The record goes at the start of the memory, which must be word aligned
    // (port-heap blocks are); the sweep gives that same address back.
    ql_state_mem_area_t *area = (ql_state_mem_area_t *)start;
    setup_area(area, (uint8_t *)(area + 1), (uint8_t *)end);
    ql_state_mem_area_t *last = first_area();
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = area;
}

// The search found nothing: collect, then grow, then give up.
static __attribute__((noinline)) bool find_run_after_failure(size_t n_blocks, ql_state_mem_area_t **area, size_t *end) {
    if (QL_STATE_MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    if (!gc_alloc_possible()) {
        return false; // after gc_deinit: no heap until the next gc_init
    }
    // Only small requests grow first, and only while the heap is still
    // small: a large request takes a new area anyway, and collecting first
    // gives back the empty areas it can then take the place of.
    if (QL_STATE_MEM(gc_grow_before_collecting) && QL_STATE_MEM(gc_auto_collect_enabled) &&
        n_blocks <= GC_GROW_FIRST_MAX_BLOCKS && total_blocks() < GC_GROW_EARLY_LIMIT_BLOCKS) {
        QL_STATE_MEM(gc_grow_before_collecting) = 0;
        if (grow_heap(n_blocks) && find_run(n_blocks, area, end)) {
            return true;
        }
    }
    if (QL_STATE_MEM(gc_auto_collect_enabled)) {
        gc_collect();
        if (find_run(n_blocks, area, end)) {
            return true;
        }
    }
    return grow_heap(n_blocks) && find_run(n_blocks, area, end);
}

// Any allocation; gc_alloc's own path covers only the commonest case.
static __attribute__((noinline)) void *alloc_any(size_t n_bytes, unsigned alloc_flags) {
    size_t n_blocks = blocks_for_bytes(n_bytes);
    if (n_blocks == 0 || QL_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    ql_state_mem_area_t *area;
    size_t end;
    // Before the first gc_init there is no area to search; after gc_deinit
    // the first area has no blocks: both searches find nothing.
    bool found = QL_STATE_MEM(gc_last_free_area) != nullptr &&
                 (n_blocks == 1 ? find_one(&area, &end) : find_long_run(n_blocks, &area, &end));
    if (__builtin_expect(!found, 0) && !find_run_after_failure(n_blocks, &area, &end)) {
        return nullptr;
    }
    size_t start = end - n_blocks + 1;
    if (end > area->gc_last_used_block) {
        area->gc_last_used_block = end;
    }
    uint8_t *ptr = gc_block_ptr(area, start);
    // The blocks were FREE (zero bits): states are or-ed in.
    area->gc_alloc_table_start[start / GC_BLOCKS_PER_ATB] |= (uint8_t)(AT_HEAD << (2 * (start % GC_BLOCKS_PER_ATB)));
    if (n_blocks == 1) {
        // Nothing free precedes a one-block allocation's position.
        QL_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (end + 1) / GC_BLOCKS_PER_ATB;
        memset(ptr, 0, GC_BYTES_PER_BLOCK);
    } else {
        gc_set_block_states(area, start + 1, end + 1, AT_TAIL);
        memset(ptr, 0, n_blocks * GC_BYTES_PER_BLOCK);
    }
    gc_set_bit(area->gc_finaliser_table_start, start, (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) != 0);
    gc_set_bit(area->gc_collect_table_start, start, (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) == 0);
    return ptr;
}

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    // One block, with a free block in the table word at the search start:
    // most allocations after a collection are met here.
    ql_state_mem_area_t *area = QL_STATE_MEM(gc_last_free_area);
    if (n_bytes - 1 < GC_BYTES_PER_BLOCK && QL_STATE_THREAD(gc_lock_depth) == 0 && area != nullptr) {
        size_t i = area->gc_last_free_atb_index;
        if (i + 4 <= area->gc_alloc_table_byte_len) {
            uint8_t *table = &area->gc_alloc_table_start[i];
            uint32_t word;
            memcpy(&word, table, sizeof(word));
            uint32_t free = gc_free_blocks_of(word);
            if (free != 0) {
                unsigned bit = (unsigned)__builtin_ctz(free);
                size_t block = i * GC_BLOCKS_PER_ATB + bit / 2;
                word |= AT_HEAD << bit;
                memcpy(table, &word, sizeof(word));
                area->gc_last_free_atb_index = (block + 1) / GC_BLOCKS_PER_ATB;
                if (block > area->gc_last_used_block) {
                    area->gc_last_used_block = block;
                }
                // A FREE block has no finaliser bit; its collect bit may be
                // left from an earlier allocation.
                unsigned mask = 1u << (block % 8);
                if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
                    area->gc_finaliser_table_start[block / 8] |= (uint8_t)mask;
                }
                uint8_t *collect = &area->gc_collect_table_start[block / 8];
                *collect = (uint8_t)((*collect & ~mask) | ((alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) ? 0 : mask));
                uint8_t *ptr = gc_block_ptr(area, block);
                memset(ptr, 0, GC_BYTES_PER_BLOCK);
                return ptr;
            }
        }
    }
    return alloc_any(n_bytes, alloc_flags);
}

void gc_free(void *ptr) {
    ql_state_mem_area_t *area;
    size_t head;
    if (QL_STATE_THREAD(gc_lock_depth) >= 2 || ptr == nullptr || !find_head(ptr, &area, &head)) {
        return;
    }
    gc_set_bit(area->gc_finaliser_table_start, head, false);
    forget_free_hint(area, head);
    if (gc_block_state(area, head + 1) != AT_TAIL) {
        gc_set_block_state(area, head, AT_FREE); // the commonest case: one block
        return;
    }
    free_blocks(area, head, head + gc_allocation_blocks(area, head));
}

size_t gc_nbytes(const void *ptr) {
    ql_state_mem_area_t *area;
    size_t head;
    return find_head(ptr, &area, &head) ? gc_allocation_blocks(area, head) * GC_BYTES_PER_BLOCK : 0;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    ql_state_mem_area_t *area;
    size_t head;
    if (QL_STATE_THREAD(gc_lock_depth) != 0 || !find_head(ptr, &area, &head)) {
        return nullptr;
    }
    size_t new_blocks = blocks_for_bytes(n_bytes);
    // Length of the allocation, then the free blocks after it; the walk may
    // stop early only once the length is known.
    size_t old_blocks = 1;
    size_t free_after = 0;
    for (size_t block = head + 1; block < gc_area_blocks(area); ++block) {
        unsigned state = gc_block_state(area, block);
        if (state == AT_TAIL && free_after == 0) {
            ++old_blocks;
        } else if (state == AT_FREE) {
            if (old_blocks + ++free_after >= new_blocks) {
                break;
            }
        } else {
            break;
        }
    }
    if (new_blocks == old_blocks) {
        return ptr;
    }
    if (new_blocks < old_blocks) {
        free_blocks(area, head + new_blocks, head + old_blocks);
        forget_free_hint(area, head + new_blocks);
        return ptr;
    }
    if (new_blocks <= old_blocks + free_after) {
        for (size_t block = head + old_blocks; block < head + new_blocks; ++block) {
            gc_set_block_state(area, block, AT_TAIL);
        }
        if (head + new_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = head + new_blocks - 1;
        }
        memset(gc_block_ptr(area, head + old_blocks), 0, (new_blocks - old_blocks) * GC_BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (gc_bit(area->gc_finaliser_table_start, head)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!gc_bit(area->gc_collect_table_start, head)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *moved = gc_alloc(n_bytes, flags);
    if (moved == nullptr) {
        return nullptr;
    }
    memcpy(moved, ptr, old_blocks * GC_BYTES_PER_BLOCK);
    gc_free(ptr);
    return moved;
}

void gc_lock() {
    QL_STATE_THREAD(gc_lock_depth) += 2;
}

void gc_unlock() {
    if (QL_STATE_THREAD(gc_lock_depth) >= 2) {
        QL_STATE_THREAD(gc_lock_depth) -= 2;
    }
}

bool gc_is_locked() {
    return QL_STATE_THREAD(gc_lock_depth) != 0;
}

bool gc_alloc_possible() {
    return QL_STATE_MEM(area).gc_pool_start != nullptr && QL_STATE_MEM(area).gc_alloc_table_byte_len != 0;
}

bool gc_ptr_on_heap(const void *ptr) {
    return gc_area_of(ptr) != nullptr;
}

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (ql_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        size_t blocks = gc_area_blocks(area);
        info->total += blocks * GC_BYTES_PER_BLOCK;
        size_t free_run = 0;
        for (size_t block = 0; block < blocks;) {
            unsigned state = gc_block_state(area, block);
            if (state == AT_FREE) {
                ++info->free;
                if (++free_run > info->max_free) {
                    info->max_free = free_run;
                }
                ++block;
                continue;
            }
            free_run = 0;
            size_t length = state == AT_TAIL ? 1 : gc_allocation_blocks(area, block);
            info->used += length;
            if (state != AT_TAIL) {
                info->num_1block += length == 1;
                info->num_2block += length == 2;
                if (length > info->max_block) {
                    info->max_block = length;
                }
            }
            block += length;
        }
    }
    info->used *= GC_BYTES_PER_BLOCK;
    info->free *= GC_BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}
