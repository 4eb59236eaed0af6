// Disk access and the volume's one-sector window.
//
// All metadata (boot sector, tables, directories) and partial-sector file
// data go through `window`.  A dirty window is written back before another
// sector is loaded; a sector of the first table copy is written to every copy.
#include <cstring>

#include "lib/fat/fat_private.h"

namespace fat {

// Keeps one sector in memory and decides when it goes to the disk. A caller loads a sector,
// changes its bytes and sets window_dirty; loading another sector or calling volume_sync then
// writes it out. Transfers that bypass the window need the two direct-access functions, so that
// the window and the disk agree. The status, ioctl and get_fattime callbacks may be null, but read
// and write are called without a test.
constexpr uint32_t NO_SECTOR = 0xFFFFFFFF;

FRESULT disk_read_sectors(fat_volume_t *vol, uint8_t *buf, uint32_t sector, uint32_t count) {
    switch (vol->ops->read(vol->drive, buf, sector, count)) {
        case FAT_DISK_OK: return FR_OK;
        case FAT_DISK_NOT_READY: return FR_NOT_READY;
        default: return FR_DISK_ERR;
    }
}

FRESULT check_writable(fat_volume_t *vol) {
    uint8_t status = vol->ops->status ? vol->ops->status(vol->drive) : 0;
    if (status & FAT_STATUS_NO_MEDIA) {
        return FR_NOT_READY;
    }
    return (status & FAT_STATUS_WRITE_PROTECTED) ? FR_WRITE_PROTECTED : FR_OK;
}

FRESULT disk_write_sectors(fat_volume_t *vol, const uint8_t *buf, uint32_t sector, uint32_t count) {
    FRESULT res = check_writable(vol);
    if (res != FR_OK) {
        return res;
    }
    switch (vol->ops->write(vol->drive, buf, sector, count)) {
        case FAT_DISK_OK: return FR_OK;
        case FAT_DISK_WRITE_PROTECTED: return FR_WRITE_PROTECTED;
        case FAT_DISK_NOT_READY: return FR_NOT_READY;
        default: return FR_DISK_ERR;
    }
}

FRESULT window_flush(fat_volume_t *vol) {
    if (!vol->window_dirty) {
        return FR_OK;
    }
    uint32_t sector = vol->window_sector;
    FRESULT res = disk_write_sectors(vol, vol->window, sector, 1);
    if (res != FR_OK) {
        return res;
    }
    vol->window_dirty = 0;
    // With fat_start 32 and fat_sectors 100, sector 40 lies in the first table copy, and its
    // second copy is sector 140.
    if (sector >= vol->fat_start && sector - vol->fat_start < vol->fat_sectors) {
        for (unsigned copy = 1; copy < vol->fat_count; copy++) {
            sector += vol->fat_sectors;
            res = disk_write_sectors(vol, vol->window, sector, 1);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    return FR_OK;
}

FRESULT window_load(fat_volume_t *vol, uint32_t sector) {
    if (sector == vol->window_sector) {
        return FR_OK;
    }
    FRESULT res = window_flush(vol);
    if (res != FR_OK) {
        return res;
    }
    res = disk_read_sectors(vol, vol->window, sector, 1);
    if (res != FR_OK) {
        // A failed read may have changed part of the buffer, so it no longer counts as any sector
        // and the next load reads again.
        vol->window_sector = NO_SECTOR;
        return res;
    }
    vol->window_sector = sector;
    return FR_OK;
}

// Skips the disk read because every byte is replaced. If the window already holds this sector, its
// unwritten changes are dropped.
FRESULT window_claim_zeroed(fat_volume_t *vol, uint32_t sector) {
    if (sector != vol->window_sector) {
        FRESULT res = window_flush(vol);
        if (res != FR_OK) {
            return res;
        }
        vol->window_sector = sector;
    }
    memset(vol->window, 0, sizeof vol->window);
    vol->window_dirty = 1;
    return FR_OK;
}

void window_after_direct_write(fat_volume_t *vol, const uint8_t *buf, uint32_t sector, uint32_t count) {
    // Unsigned subtraction tests both ends at once. For sector 100 and count 8, window sector 105
    // gives 5 and is inside, while 99 wraps to a huge number and is outside.
    if (vol->window_sector - sector < count) {
        memcpy(vol->window, buf + (vol->window_sector - sector) * FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
        vol->window_dirty = 0;
    }
}

FRESULT window_before_direct_read(fat_volume_t *vol, uint32_t sector, uint32_t count) {
    // The disk must have the window's changes before a direct read covers that sector, or the
    // caller would get old bytes.
    return vol->window_sector - sector < count ? window_flush(vol) : FR_OK;
}

// Writes the window and, on FAT32, a changed free count back, then asks the
// disk to sync.
FRESULT volume_sync(fat_volume_t *vol) {
    FRESULT res = window_flush(vol);
    if (res != FR_OK) {
        return res;
    }
    if (vol->fsinfo_sector != 0 && vol->fsinfo_dirty) {
        res = window_load(vol, vol->fsinfo_sector);
        if (res != FR_OK) {
            return res;
        }
        store32(vol->window + 488, vol->free_clusters);
        uint32_t hint = vol->last_allocated + 1;
        // The hint is the cluster after the last one allocated, or 0xFFFFFFFF when that is past
        // the end of the table.
        store32(vol->window + 492, cluster_valid(vol, hint) ? hint : 0xFFFFFFFF);
        vol->window_dirty = 1;
        res = window_flush(vol);
        if (res != FR_OK) {
            return res;
        }
        // Cleared only after the write succeeds, so a failed sync tries again next time.
        vol->fsinfo_dirty = 0;
    }
    if (vol->ops->ioctl && vol->ops->ioctl(vol->drive, FAT_IOCTL_SYNC, nullptr) != FAT_DISK_OK) {
        return FR_DISK_ERR;
    }
    return FR_OK;
}

uint32_t now(const fat_volume_t *vol) {
    // 1980-01-01 00:00:00 when the disk gives no clock.
    return vol->ops->get_fattime ? vol->ops->get_fattime() : (1u << 21 | 1u << 16);
}

FRESULT volume_check(fat_volume_t *vol) {
    if (vol == nullptr || vol->ops == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // An fs_type of 0 means that no file system is mounted.
    return vol->fs_type ? FR_OK : FR_NOT_ENABLED;
}

FRESULT volume_check_writable(fat_volume_t *vol) {
    FRESULT res = volume_check(vol);
    return res == FR_OK ? check_writable(vol) : res;
}

}  // namespace fat
