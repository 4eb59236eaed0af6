#include "supervisor/shared/flash.h"

#include <string.h>

#include <atomic>

#include "supervisor/flash.h"
#include "supervisor/shared/tick.h"

namespace {

// Set by the first write since the last flush, which also asks for the
// 1 ms tick that drives the periodic flush.  Written by the USB and the
// interpreter threads.
std::atomic<bool> filesystem_dirty{false};

constexpr uint32_t MBR_PARTITION_ENTRY = 446;
constexpr uint8_t MBR_TYPE_FAT16B = 0x06;

void put_le32(uint8_t *dest, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        dest[i] = (uint8_t)(value >> (8 * i));
    }
}

void note_write() {
    if (!filesystem_dirty.exchange(true, std::memory_order_relaxed)) {
        supervisor_enable_tick();
    }
}

}  // namespace

void flash_build_mbr(uint8_t *dest, uint32_t block_count) {
    memset(dest, 0, FLASH_BLOCK_SIZE);
    uint8_t *entry = dest + MBR_PARTITION_ENTRY;
    // Cylinder-head-sector addresses are unused: all ones says "see the LBA".
    uint8_t chs = block_count != 0 ? 0xFF : 0x00;
    entry[0] = 0x00;  // not bootable
    memset(entry + 1, chs, 3);
    entry[4] = MBR_TYPE_FAT16B;
    memset(entry + 5, chs, 3);
    put_le32(entry + 8, 1);  // the partition starts right after the table
    put_le32(entry + 12, block_count);
    dest[510] = 0x55;
    dest[511] = 0xAA;
}

uint32_t flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        flash_build_mbr(dest, supervisor_flash_get_block_count());
        return count == 1 ? 0 : supervisor_flash_read_blocks(dest + FLASH_BLOCK_SIZE, 0, count - 1);
    }
    return supervisor_flash_read_blocks(dest, block - 1, count);
}

uint32_t flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (block == 0) {
        return count > 1 ? 1 : 0;
    }
    note_write();
    return supervisor_flash_write_blocks(src, block - 1, count);
}

bool flash_ioctl(size_t request, int32_t *out_value) {
    switch (request) {
        case BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            *out_value = 0;
            return true;
        case BLOCKDEV_IOCTL_DEINIT:
        case BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            *out_value = 0;
            return true;
        case BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out_value = (int32_t)(supervisor_flash_get_block_count() + 1);
            return true;
        case BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out_value = (int32_t)supervisor_flash_get_block_size();
            return true;
        default:
            return false;
    }
}

void supervisor_flash_flush(void) {
    // Clearing the mark first means a write racing with this flush marks the
    // drive dirty again, so its data is flushed by the next periodic flush.
    if (filesystem_dirty.exchange(false, std::memory_order_relaxed)) {
        supervisor_disable_tick();
    }
    port_internal_flash_flush();
}
