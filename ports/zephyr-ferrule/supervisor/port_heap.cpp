// The board's port heap: one layout over the free RAM regions.
#include "supervisor/port_heap.h"

#include <zephyr/sys/printk.h>

#include "supervisor/port.h"
#include "supervisor/port_heap_regions.h"

// The interpreter thread and the USB thread (the drive's page cache) both
// allocate, so every call runs with interrupts and the scheduler held off.
static port_heap_t port_heap;

void port_heap_init(void) {
    size_t count = 0;
    const ferrule_ram_region_t *regions = ferrule_free_ram_regions(&count);
    port_heap_lay_out(&port_heap, regions, count);
    for (size_t i = 0; i < port_heap.pool_count; i++) {
        const ferrule_ram_region_t *pool = &port_heap.pools[i];
        printk("Init heap at %p - %p with size %d\n", (void *)pool->start, (void *)pool->end,
               (int)(pool->end - pool->start));
    }
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    common_hal_mcu_disable_interrupts();
    void *block = port_heap_malloc(&port_heap, size);
    common_hal_mcu_enable_interrupts();
    return block;
}

void port_free(void *ptr) {
    common_hal_mcu_disable_interrupts();
    port_heap_free(&port_heap, ptr);
    common_hal_mcu_enable_interrupts();
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    (void)dma_capable;
    common_hal_mcu_disable_interrupts();
    void *block = port_heap_realloc(&port_heap, ptr, size);
    common_hal_mcu_enable_interrupts();
    return block;
}

size_t port_heap_get_largest_free_size(void) {
    common_hal_mcu_disable_interrupts();
    size_t largest = port_heap_largest_free(&port_heap);
    common_hal_mcu_enable_interrupts();
    return largest;
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}
