// Finding the allocation a pointer lies inside.
#include "py/gc.h"
#include "py/gc_table.h"

void *gc_alloc_start(const void *ptr) {
    ql_state_mem_area_t *area = gc_area_of(ptr);
    if (area == nullptr) {
        return nullptr;
    }
    size_t block = gc_block_of(area, ptr);
    while (gc_block_state(area, block) == AT_TAIL) {
        --block; // block 0 of an area is never a TAIL
    }
    return gc_block_state(area, block) == AT_FREE ? nullptr : gc_block_ptr(area, block);
}
