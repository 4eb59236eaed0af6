// The SD card driver against a card that answers anything: the fuzz input
// is every byte the card sends back.  The driver must end every operation
// (its waits are bounded by a clock that advances with each reading), never
// touch memory outside the buffers it is given, and never claim more blocks
// than the capacity fields allow.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <cstdlib>
#include <initializer_list>

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/sdcardio/SDCard.h"

namespace {

const uint8_t *g_data;
size_t g_size;
size_t g_at;
uint64_t g_now_ms;

uint8_t next_byte() { return g_at < g_size ? g_data[g_at++] : 0xFF; }

}  // namespace

// The bus, the chip select and the clock the driver uses, as doubles.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *, uint32_t) { return true; }
void common_hal_busio_spi_unlock(busio_spi_obj_t *) {}
bool common_hal_busio_spi_configure(busio_spi_obj_t *, uint32_t, uint8_t, uint8_t, uint8_t) { return true; }
bool common_hal_busio_spi_write(busio_spi_obj_t *, const uint8_t *, size_t) { return true; }
bool common_hal_busio_spi_read(busio_spi_obj_t *, uint8_t *data, size_t length, uint8_t) {
    for (size_t i = 0; i < length; ++i) data[i] = next_byte();
    return true;
}
void digitalinout_switch_to_output(ql_obj_t, bool, digitalio_drive_mode_t) {}
void digitalinout_set_value(ql_obj_t, bool) {}
void digitalinout_deinit(ql_obj_t) {}
bool vm_is_running() { return true; }
uint64_t supervisor_ticks_ms64() { return g_now_ms++; }
void ql_hal_delay_ms(uint32_t ms) { g_now_ms += ms; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_data = data;
    g_size = size;
    g_at = 0;
    g_now_ms = 0;
    busio_spi_obj_t bus{};
    sdcardio_sdcard_obj_t card{};
    if (common_hal_sdcardio_sdcard_construct(&card, &bus, QL_CONST_NONE, false, 8000000) != SDCARD_INIT_OK) {
        return 0;
    }
    if (card.sectors == 0) abort();
    // Exactly sized heap buffers, so any overrun is caught.
    uint8_t *block = (uint8_t *)malloc(512 * 3);
    for (uint32_t start : {0u, card.sectors - 1, card.sectors / 2}) {
        common_hal_sdcardio_sdcard_readblocks(&card, start, block, 1);
        common_hal_sdcardio_sdcard_readblocks(&card, start, block, 3);
        common_hal_sdcardio_sdcard_writeblocks(&card, start, block, 2);
        common_hal_sdcardio_sdcard_writeblocks(&card, start + 2, block, 1);
    }
    common_hal_sdcardio_sdcard_sync(&card);
    free(block);
    return 0;
}
