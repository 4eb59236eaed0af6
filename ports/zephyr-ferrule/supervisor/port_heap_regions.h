// The port heap over a given table of RAM regions.  port_heap.cpp keeps the
// board's instance; tests lay out instances over tables of their own, and
// laying out again starts afresh (every block of the old layout is
// forgotten).
#pragma once

#include "lib/tlsf/tlsf.h"
#include "supervisor/port_heap.h"

// Regions smaller than this are left alone: too little to be worth a pool.
inline constexpr size_t PORT_HEAP_REGION_MIN = 1024;
// What the largest-free query answers while TLSF has no pool.
inline constexpr size_t PORT_HEAP_LARGEST_WITHOUT_POOLS = 65536;

// A block belongs to TLSF exactly when it lies in one of `pools`; any other
// address came from the RTOS allocator.
struct port_heap_t {
    tlsf_t *tlsf;  // null until a region was accepted
    ferrule_ram_region_t pools[FERRULE_FREE_RAM_REGIONS_MAX];
    size_t pool_count;
    size_t tlsf_bytes_used;  // usable bytes of the live TLSF blocks
};

// Probes the RTOS allocator for its arena, then takes each region in order:
// one below PORT_HEAP_REGION_MIN or holding the RTOS arena is skipped, the
// first accepted one creates the TLSF instance, each further one is added as
// a pool.  A region above TLSF_POOL_BYTES_MAX is used up to that size.
void port_heap_lay_out(port_heap_t *heap, const ferrule_ram_region_t *regions, size_t count);

void *port_heap_malloc(port_heap_t *heap, size_t size);
void port_heap_free(port_heap_t *heap, void *ptr);
void *port_heap_realloc(port_heap_t *heap, void *ptr, size_t size);
size_t port_heap_largest_free(const port_heap_t *heap);
