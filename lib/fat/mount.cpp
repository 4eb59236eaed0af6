// Mounting: finding the volume on the disk and validating its boot sector.
#include "lib/fat/fat_private.h"

namespace fat {

constexpr uint32_t FSINFO_LEAD = 0x41615252;
constexpr uint32_t FSINFO_STRUCT = 0x61417272;
constexpr uint32_t FSINFO_TRAIL = 0xAA550000;

static bool has_signature(const uint8_t *sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// A partition table ends in the same two signature bytes, so the jump at the start and the sector
// size field are needed to tell the two apart.
static bool looks_like_boot_sector(const uint8_t *b) {
    bool jump = (b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9;
    return jump && has_signature(b) && load16(b + 11) == FAT_SECTOR_SIZE;
}

// Sector count of the disk, 0 when it cannot tell.
uint32_t disk_sector_count(fat_volume_t *vol) {
    uint32_t count = 0;
    if (vol->ops->ioctl == nullptr ||
        vol->ops->ioctl(vol->drive, FAT_IOCTL_SECTOR_COUNT, &count) != FAT_DISK_OK) {
        return 0;
    }
    return count;
}

// The extent of partition `number` (1-4) of the MBR in the window.
static FRESULT partition_extent(fat_volume_t *vol, unsigned number, uint32_t disk_sectors,
                                uint32_t *start, uint32_t *size) {
    if (!has_signature(vol->window)) {
        return FR_NO_FILESYSTEM;
    }
    // The four 16-byte entries fill offsets 446 to 509: partition 1 is at 446, partition 2 at 462
    // and partition 4 at 494.
    const uint8_t *entry = vol->window + 446 + 16 * (number - 1);
    *start = load32(entry + 8);
    *size = load32(entry + 12);
    if (entry[4] == 0 || *start == 0 || *size == 0) {
        return FR_NO_FILESYSTEM;
    }
    // Comparing with what is left after *start avoids an overflow in start + size. On a
    // 5000-sector disk, a partition at 1000 may have up to 4000 sectors. The test is skipped when
    // the disk's size is unknown.
    if (disk_sectors != 0 && (*start >= disk_sectors || *size > disk_sectors - *start)) {
        return FR_NO_FILESYSTEM;
    }
    return FR_OK;
}

// Locates the boot sector: the whole disk, or a partition of the MBR.
FRESULT volume_locate(fat_volume_t *vol, uint32_t *start, uint32_t *size) {
    if (vol->partition > 4) {
        return FR_INVALID_DRIVE;
    }
    uint32_t disk_sectors = disk_sector_count(vol);
    // The window is emptied so that sector 0 is really read from the disk and not taken from an
    // earlier mount. The number 0xFFFFFFFF lies outside any volume that parse_boot_sector accepts.
    vol->window_sector = 0xFFFFFFFF;
    vol->window_dirty = 0;
    FRESULT res = window_load(vol, 0);
    if (res != FR_OK) {
        return res;
    }
    // Partition 0 means automatic: a boot sector in sector 0 makes the whole disk the volume,
    // otherwise partition 1 is used. In the first case *size may be 0, for unknown.
    if (vol->partition == 0) {
        if (looks_like_boot_sector(vol->window)) {
            *start = 0;
            *size = disk_sectors;
            return FR_OK;
        }
        return partition_extent(vol, 1, disk_sectors, start, size);
    }
    return partition_extent(vol, vol->partition, disk_sectors, start, size);
}

// Checks that the driver has its required calls, starts the drive if needed and confirms the
// sector size. It leaves the window alone, so f_mkfs and f_mount can both begin with it.
FRESULT disk_ready(fat_volume_t *vol) {
    if (vol->ops == nullptr || vol->ops->read == nullptr || vol->ops->write == nullptr) {
        return FR_INVALID_PARAMETER;
    }
    uint8_t status = vol->ops->status ? vol->ops->status(vol->drive) : 0;
    // A missing status call reads as 0, so this branch is entered only when the call exists. The
    // result of the start request is ignored, because the status read after it decides.
    if ((status & FAT_STATUS_NOT_INITIALISED) && vol->ops->ioctl) {
        vol->ops->ioctl(vol->drive, FAT_IOCTL_INIT, nullptr);
        status = vol->ops->status(vol->drive);
    }
    if (status & (FAT_STATUS_NOT_INITIALISED | FAT_STATUS_NO_MEDIA)) {
        return FR_NOT_READY;
    }
    // The kit works in 512-byte sectors only.
    uint32_t sector_size = FAT_SECTOR_SIZE;
    // sector_size starts at 512, so a driver that cannot answer is taken to use 512-byte sectors.
    if (vol->ops->ioctl && vol->ops->ioctl(vol->drive, FAT_IOCTL_SECTOR_SIZE, &sector_size) == FAT_DISK_OK &&
        sector_size != FAT_SECTOR_SIZE) {
        return FR_INVALID_PARAMETER;
    }
    return FR_OK;
}

// Validates the boot sector in the window and fills in the volume geometry.
static FRESULT parse_boot_sector(fat_volume_t *vol, uint32_t start, uint32_t limit) {
    const uint8_t *b = vol->window;
    if (!has_signature(b) || load16(b + 11) != FAT_SECTOR_SIZE) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t cluster_sectors = b[13];
    uint32_t reserved = load16(b + 14);
    uint32_t fats = b[16];
    uint32_t root_entries = load16(b + 17);
    uint32_t total = load16(b + 19) ? load16(b + 19) : load32(b + 32);
    // A zero 16-bit table size marks FAT32, whose table size is in the 32-bit field at offset 36.
    bool fat32 = load16(b + 22) == 0;
    uint32_t fat_sectors = fat32 ? load32(b + 36) : load16(b + 22);
    // The expression x & (x - 1) is zero only for powers of two, so a cluster has 1 to 128
    // sectors.
    if (cluster_sectors == 0 || (cluster_sectors & (cluster_sectors - 1)) != 0 || reserved == 0 ||
        fats < 1 || fats > 2 || fat_sectors == 0 || total == 0) {
        return FR_NO_FILESYSTEM;
    }
    // FAT32 has no fixed root area and must have version 0. The other types need a root area that
    // fills whole sectors.
    if (fat32 ? (root_entries != 0 || load16(b + 42) != 0) : (root_entries == 0 || root_entries % ENTRIES_PER_SECTOR)) {
        return FR_NO_FILESYSTEM;
    }
    // A limit of 0 means an unknown size and skips the first test. The second keeps every sector
    // number of the volume within 32 bits.
    if ((limit != 0 && total > limit) || uint64_t(start) + total > 0xFFFFFFFF) {
        return FR_NO_FILESYSTEM;
    }
    // The table size comes straight from the disk and can be any 32-bit value, so the sum is made
    // in 64 bits.
    uint64_t data_offset = uint64_t(reserved) + uint64_t(fats) * fat_sectors + root_entries / ENTRIES_PER_SECTOR;
    if (data_offset >= total) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t clusters = uint32_t((total - data_offset) / cluster_sectors);
    if (clusters == 0 || (fat32 ? clusters > 0x0FFFFFF5 : clusters > 65524)) {
        return FR_NO_FILESYSTEM;
    }
    // FAT12 and FAT16 differ only by the cluster count. A FAT32 volume keeps its type even with
    // few clusters.
    uint8_t type = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    uint64_t entries = uint64_t(clusters) + 2;
    uint64_t table_bytes = type == 12 ? (entries * 3 + 1) / 2 : entries * (type / 8);
    // The table must have an entry for each cluster, or lookups would read past its end. With 5000
    // clusters, FAT16 needs 5002 entries, 10004 bytes, so 20 sectors.
    if ((table_bytes + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE > fat_sectors) {
        return FR_NO_FILESYSTEM;
    }
    vol->cluster_sectors = uint8_t(cluster_sectors);
    vol->fat_count = uint8_t(fats);
    vol->root_entries = uint16_t(root_entries);
    vol->fat_entries = uint32_t(entries);
    vol->fat_sectors = fat_sectors;
    vol->volume_start = start;
    vol->fat_start = start + reserved;
    vol->data_start = start + uint32_t(data_offset);
    vol->fsinfo_sector = 0;
    if (fat32) {
        // With mirroring off only the active copy of the table is used.
        uint32_t flags = load16(b + 40);
        // Bit 0x80 turns mirroring off and the low four bits name the active copy. The table start
        // moves to that copy, and a count of 1 keeps the others out of use.
        if (flags & 0x80) {
            if ((flags & 0x0F) >= fats) {
                return FR_NO_FILESYSTEM;
            }
            vol->fat_start += (flags & 0x0F) * fat_sectors;
            vol->fat_count = 1;
        }
        vol->root_start = load32(b + 44);
        if (!cluster_valid(vol, vol->root_start)) {
            return FR_NO_FILESYSTEM;
        }
        uint32_t fsinfo = load16(b + 48);
        if (fsinfo != 0 && fsinfo < reserved) {
            vol->fsinfo_sector = start + fsinfo;
        }
    } else {
        // Here root_start is a sector number, while on FAT32 it is a cluster number, so code that
        // uses it must look at the type first.
        vol->root_start = vol->fat_start + fats * fat_sectors;
    }
    // Set last, because a non-zero type is what marks the volume as mounted. The error returns
    // above leave it at 0.
    vol->fs_type = type;
    return FR_OK;
}

// Takes the free count and allocation hint from a valid FSInfo sector.
static FRESULT read_fsinfo(fat_volume_t *vol) {
    if (vol->fsinfo_sector == 0) {
        return FR_OK;
    }
    FRESULT res = window_load(vol, vol->fsinfo_sector);
    if (res != FR_OK) {
        return res;
    }
    const uint8_t *w = vol->window;
    if (load32(w) != FSINFO_LEAD || load32(w + 484) != FSINFO_STRUCT || load32(w + 508) != FSINFO_TRAIL) {
        vol->fsinfo_sector = 0;   // not ours to maintain
        return FR_OK;
    }
    uint32_t free_count = load32(w + 488);
    // The table has two more entries than there are clusters. A larger count, including 0xFFFFFFFF
    // for unknown, is ignored and the free count stays unknown.
    if (free_count <= vol->fat_entries - 2) {
        vol->free_clusters = free_count;
    }
    uint32_t hint = load32(w + 492);
    if (cluster_valid(vol, hint)) {
        // The hint names the next cluster to try and last_allocated the one before it: the hint 3
        // that f_mkfs writes becomes 2.
        vol->last_allocated = hint - 1;
    }
    return FR_OK;
}

}  // namespace fat

using namespace fat;

FRESULT f_mount(fat_volume_t *vol) {
    if (vol == nullptr) {
        return FR_INVALID_OBJECT;
    }
    vol->fs_type = 0;
    // The new id makes handles from earlier mounts fail file_check, even if this mount goes wrong.
    // It wraps from 65535 to 1, so 0 is never given out.
    vol->mount_id = uint16_t(vol->mount_id + 1) ? uint16_t(vol->mount_id + 1) : 1;
    FRESULT res = disk_ready(vol);
    if (res != FR_OK) {
        return res;
    }
    uint32_t start, size;
    if ((res = volume_locate(vol, &start, &size)) != FR_OK) {
        return res;
    }
    // With start 0 the boot sector is already in the window; otherwise the window holds the
    // partition table and must be moved.
    if (start != 0 && (res = window_load(vol, start)) != FR_OK) {
        return res;
    }
    if ((res = parse_boot_sector(vol, start, size)) != FR_OK) {
        return res;
    }
    vol->fsinfo_dirty = 0;
    // These defaults mean an unknown free count and a search from cluster 2. They must be set
    // before read_fsinfo, which replaces them with stored values that pass its checks.
    vol->free_clusters = 0xFFFFFFFF;
    vol->last_allocated = 1;
    vol->cwd_cluster = 0;
    res = read_fsinfo(vol);
    if (res != FR_OK) {
        // parse_boot_sector has already marked the volume as mounted, so a failed read here has to
        // undo that.
        vol->fs_type = 0;
    }
    return res;
}
