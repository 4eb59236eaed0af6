// The port heap over a given table of RAM regions: TLSF first, the RTOS
// allocator behind it.
#include "supervisor/port_heap_regions.h"

#include <string.h>

#ifdef __ZEPHYR__
#include <stdlib.h>
#else
#include <zephyr/kernel.h>
#endif

// The RTOS's own allocator.  On the board that is the C library's malloc,
// whose arena the RTOS image sets aside; in the simulator the C library is
// the host's, so the kernel heap stands in for it.
#ifdef __ZEPHYR__
static void *rtos_malloc(size_t size) { return malloc(size); }
static void rtos_free(void *ptr) { free(ptr); }
static void *rtos_realloc(void *ptr, size_t size) { return realloc(ptr, size); }
#else
static void *rtos_malloc(size_t size) { return k_malloc(size); }
static void rtos_free(void *ptr) { k_free(ptr); }
static void *rtos_realloc(void *ptr, size_t size) { return k_realloc(ptr, size); }
#endif

static bool contains(const ferrule_ram_region_t *region, uintptr_t address) {
    return address >= (uintptr_t)region->start && address < (uintptr_t)region->end;
}

static bool owned_by_tlsf(const port_heap_t *heap, const void *ptr) {
    for (size_t i = 0; i < heap->pool_count; i++) {
        if (contains(&heap->pools[i], (uintptr_t)ptr)) {
            return true;
        }
    }
    return false;
}

static bool take_region(port_heap_t *heap, uint8_t *start, size_t size) {
    if (heap->tlsf) {
        return tlsf_add_pool(heap->tlsf, start, size) != nullptr;
    }
    heap->tlsf = tlsf_create(start, size);
    return heap->tlsf != nullptr;
}

void port_heap_lay_out(port_heap_t *heap, const ferrule_ram_region_t *regions, size_t count) {
    *heap = {};
    // Only the address matters: the region holding it is the RTOS's already.
    void *block = rtos_malloc(32);
    uintptr_t probe = (uintptr_t)block;
    rtos_free(block);
    for (size_t i = 0; i < count && heap->pool_count < FERRULE_FREE_RAM_REGIONS_MAX; i++) {
        ferrule_ram_region_t region = regions[i];
        if ((uintptr_t)region.end < (uintptr_t)region.start + PORT_HEAP_REGION_MIN || contains(&region, probe)) {
            continue;
        }
        size_t size = region.end - region.start;
        if (size > TLSF_POOL_BYTES_MAX) {
            size = TLSF_POOL_BYTES_MAX;
            region.end = region.start + size;
        }
        if (take_region(heap, region.start, size)) {
            heap->pools[heap->pool_count++] = region;
        }
    }
}

void *port_heap_malloc(port_heap_t *heap, size_t size) {
    void *ptr = heap->tlsf ? tlsf_malloc(heap->tlsf, size) : nullptr;
    if (!ptr) {
        return rtos_malloc(size);
    }
    heap->tlsf_bytes_used += tlsf_block_size(ptr);
    return ptr;
}

void port_heap_free(port_heap_t *heap, void *ptr) {
    if (!owned_by_tlsf(heap, ptr)) {
        rtos_free(ptr);
        return;
    }
    heap->tlsf_bytes_used -= tlsf_block_size(ptr);
    tlsf_free(heap->tlsf, ptr);
}

void *port_heap_realloc(port_heap_t *heap, void *ptr, size_t size) {
    if (!ptr) {
        return port_heap_malloc(heap, size);
    }
    if (!owned_by_tlsf(heap, ptr)) {
        return rtos_realloc(ptr, size);
    }
    size_t before = tlsf_block_size(ptr);
    void *moved = tlsf_realloc(heap->tlsf, ptr, size);
    if (moved) {
        heap->tlsf_bytes_used = heap->tlsf_bytes_used - before + tlsf_block_size(moved);
        return moved;
    }
    if (size == 0) {
        heap->tlsf_bytes_used -= before;
        return nullptr;
    }
    // No room in TLSF: the block moves to the RTOS allocator.
    moved = rtos_malloc(size);
    if (moved) {
        memcpy(moved, ptr, before < size ? before : size);
        port_heap_free(heap, ptr);
    }
    return moved;
}

static void note_free_block(void *, size_t size, bool used, void *user) {
    size_t *largest = (size_t *)user;
    if (!used && size > *largest) {
        *largest = size;
    }
}

size_t port_heap_largest_free(const port_heap_t *heap) {
    if (!heap->tlsf) {
        return PORT_HEAP_LARGEST_WITHOUT_POOLS;
    }
    size_t largest = 0;
    tlsf_walk(heap->tlsf, note_free_block, &largest);
    return largest ? tlsf_max_request(largest) : 0;
}
