// The board's free RAM regions as the simulator has them: static arrays of
// the sizes the RTOS image leaves on the RW612's 1.2 MB of SRAM.  The last
// is the sliver the image's alignment leaves, too small to be used.
#include "supervisor/port_heap.h"

namespace {

alignas(8) uint8_t sram_main[0xE0000];
alignas(8) uint8_t sram_upper[0x30000];
alignas(8) uint8_t sram_sliver[0x200];

const ferrule_ram_region_t regions[] = {
    {sram_main, sram_main + sizeof(sram_main)},
    {sram_upper, sram_upper + sizeof(sram_upper)},
    {sram_sliver, sram_sliver + sizeof(sram_sliver)},
};
static_assert(sizeof(regions) / sizeof(regions[0]) <= FERRULE_FREE_RAM_REGIONS_MAX);

}  // namespace

const ferrule_ram_region_t *ferrule_free_ram_regions(size_t *count) {
    *count = sizeof(regions) / sizeof(regions[0]);
    return regions;
}
