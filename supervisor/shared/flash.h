// The drive as the file system and the USB host see it: the port's flash
// blocks behind a partition table of one FAT partition.  Block 0 is that
// table (a master boot record built on every read; writes to it are
// ignored) and block n is flash block n - 1.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Block-device control requests (the ioctl protocol of block devices).
enum {
    BLOCKDEV_IOCTL_INIT = 1,
    BLOCKDEV_IOCTL_DEINIT = 2,
    BLOCKDEV_IOCTL_SYNC = 3,
    BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
};

// 0 on success, 1 on failure.  A write of block 0 alone succeeds and changes
// nothing; a write starting at block 0 and going on fails.
uint32_t flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// True when `request` is one of the above, with its answer in *out_value
// (0 for init, deinit and sync; blocks including the table; 512).
bool flash_ioctl(size_t request, int32_t *out_value);

// Writes the cached page back, keeping the cache; stops the 1 ms tick that
// the first write since the last flush started.
void supervisor_flash_flush(void);

// The partition table for a drive of `block_count` flash blocks.
void flash_build_mbr(uint8_t *dest, uint32_t block_count);
