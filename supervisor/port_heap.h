// The port heap: memory outside the garbage-collected heap, for records that
// outlive an interpreter run and for the collected heap's own areas.
//
// A TLSF instance is laid over the RAM regions that the RTOS image leaves
// free; when it cannot serve a request the RTOS's own allocator does.  Blocks
// go back to whichever allocator made them, told apart by address.  The
// interpreter thread is the only caller: there is no locking.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Lays the heap over the board's free RAM regions; once, at start-up.
void port_heap_init(void);

// dma_capable asks for memory a DMA engine can reach; all of this board's
// RAM is, so it changes nothing here.  Null when neither allocator has room.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
// (null, n) allocates; (p, 0) frees and gives null; on failure the old block
// is left as it was.
void *port_realloc(void *ptr, size_t size, bool dma_capable);

// The largest request the TLSF part can serve now, in bytes; 65536 when it
// has no pools (the RTOS allocator is then the only one).
size_t port_heap_get_largest_free_size(void);

// The largest new area the collected heap may ask the port heap for now.
size_t gc_get_max_new_split(void);

// A RAM region [start, end).
struct ferrule_ram_region_t {
    uint8_t *start;
    uint8_t *end;
};

// The RAM regions the RTOS image leaves free, at most
// FERRULE_FREE_RAM_REGIONS_MAX: on the board from its linker symbols, in the
// simulator static arrays of the board's sizes.
inline constexpr size_t FERRULE_FREE_RAM_REGIONS_MAX = 3;
const ferrule_ram_region_t *ferrule_free_ram_regions(size_t *count);
