// The port's block device for the drive: 512-byte blocks on the board's
// flash, numbered from 0 without the partition table the shared layer puts
// in front of them (supervisor/shared/flash.h).
//
// Reads, writes and flushes may come from the interpreter thread and the USB
// thread at once; the port serialises them.  Writes are cached a whole erase
// page at a time and reach the flash at the next flush.
#pragma once

#include <stdint.h>

inline constexpr uint32_t FLASH_BLOCK_SIZE = 512;

// Opens the drive partition; logs and leaves the device absent when that
// fails.  Calling it again while the device is present does nothing.
void supervisor_flash_init(void);
// Writes back and frees the cache and closes the partition: the device is
// absent until the next init.
void supervisor_flash_deinit(void);

uint32_t supervisor_flash_get_block_size(void);
// Blocks the drive can hold; 0 while the device is absent.
uint32_t supervisor_flash_get_block_count(void);

// Each returns 0 on success and 1 on failure (a block past the end, a flash
// error, or an absent device).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);

// Writes the cached page back, keeping the cache for further writes.
void port_internal_flash_flush(void);
// Writes the cached page back and frees the cache.
void supervisor_flash_release_cache(void);
