// The FRDM-RW612's free RAM regions.  The board's linker script places the
// RTOS image at the bottom of SRAM and marks what it leaves free with these
// symbols: the rest of the image's bank (where the C library's malloc arena
// also lies, so the port heap skips it), the upper SRAM bank and the gap
// before the radio's shared memory.  The simulator supplies its own table,
// so this file builds for the board only.
#ifdef __ZEPHYR__

#include "supervisor/port_heap.h"

extern "C" uint8_t __ferrule_free_ram0_start[], __ferrule_free_ram0_end[];
extern "C" uint8_t __ferrule_free_ram1_start[], __ferrule_free_ram1_end[];
extern "C" uint8_t __ferrule_free_ram2_start[], __ferrule_free_ram2_end[];

static const ferrule_ram_region_t regions[] = {
    {__ferrule_free_ram0_start, __ferrule_free_ram0_end},
    {__ferrule_free_ram1_start, __ferrule_free_ram1_end},
    {__ferrule_free_ram2_start, __ferrule_free_ram2_end},
};
static_assert(sizeof(regions) / sizeof(regions[0]) <= FERRULE_FREE_RAM_REGIONS_MAX);

const ferrule_ram_region_t *ferrule_free_ram_regions(size_t *count) {
    *count = sizeof(regions) / sizeof(regions[0]);
    return regions;
}

#endif
