// Formatting: choosing the FAT type and cluster size for the volume's size
// and writing the boot sector, the tables and an empty root directory.
#include <cstring>

#include "lib/fat/fat_private.h"

namespace fat {

// These limits must agree with parse_boot_sector, which tells FAT12 from FAT16 by the cluster
// count: 4084 clusters mount as FAT12 and 4085 as FAT16.
constexpr uint32_t FAT12_MAX_CLUSTERS = 4084;
constexpr uint32_t FAT16_MAX_CLUSTERS = 65524;
constexpr uint32_t FAT32_MAX_CLUSTERS = 0x0FFFFFF5;
constexpr uint32_t FAT32_PREFERRED_ABOVE = 1048576;   // sectors (512 MiB)
constexpr uint32_t FAT32_RESERVED = 32;
constexpr uint32_t FAT32_BACKUP_BOOT = 6;
constexpr unsigned FAT_COPIES = 2;

// The result of planning: fat_sectors is the size of one table copy, and clusters leaves out the
// two reserved table entries. root_entries is 0 on FAT32, whose root is a cluster chain.
struct layout_t {
    uint8_t type;
    uint32_t cluster_sectors;
    uint32_t reserved;
    uint32_t root_entries;
    uint32_t fat_sectors;
    uint32_t clusters;
};

static uint64_t table_bytes(uint8_t type, uint64_t entries) {
    // A FAT12 entry takes one and a half bytes, rounded up: 5 entries need 8 bytes. The other
    // types take 2 or 4 bytes per entry.
    return type == 12 ? (entries * 3 + 1) / 2 : entries * (type / 8);
}

// Lays out a volume of `total` sectors; false if the cluster count does not
// suit `type`.
static bool plan(uint8_t type, uint32_t total, uint32_t cluster_sectors, layout_t *out) {
    layout_t l{type, cluster_sectors, type == 32 ? FAT32_RESERVED : 1, 0, 0, 0};
    l.root_entries = type == 32 ? 0 : total < 8192 ? 64 : 512;
    uint32_t root_sectors = l.root_entries / ENTRIES_PER_SECTOR;
    // The table's size depends on the cluster count, which depends on the table's size. The first
    // estimate treats the whole volume as clusters, so it cannot be too small.
    uint64_t upper = table_bytes(type, uint64_t(total) / cluster_sectors + 2);
    l.fat_sectors = uint32_t((upper + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE);
    uint64_t overhead = uint64_t(l.reserved) + FAT_COPIES * uint64_t(l.fat_sectors) + root_sectors;
    // The sums are 64-bit so that a huge table estimate cannot wrap. There must be room for at
    // least one cluster, which also keeps the subtraction below from going negative.
    if (overhead + cluster_sectors > total) {
        return false;
    }
    l.clusters = uint32_t((total - overhead) / cluster_sectors);
    // Shrink the table estimate to what the clusters need.
    l.fat_sectors = uint32_t((table_bytes(type, uint64_t(l.clusters) + 2) + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE);
    // A smaller table can free room for more clusters. FAT16 on 65536 sectors with 2-sector
    // clusters goes from 129 to 128 table sectors, and from 32622 to 32623 clusters.
    overhead = uint64_t(l.reserved) + FAT_COPIES * uint64_t(l.fat_sectors) + root_sectors;
    uint32_t clusters = uint32_t((total - overhead) / cluster_sectors);
    // The higher count is taken only if the smaller table still has an entry for each cluster.
    if (table_bytes(type, uint64_t(clusters) + 2) <= uint64_t(l.fat_sectors) * FAT_SECTOR_SIZE) {
        l.clusters = clusters;
    }
    // The type must match the cluster count on both sides, except that FAT12 has no lower limit
    // beyond the test for zero below.
    bool fits = type == 12 ? l.clusters <= FAT12_MAX_CLUSTERS
              : type == 16 ? l.clusters > FAT12_MAX_CLUSTERS && l.clusters <= FAT16_MAX_CLUSTERS
                           : l.clusters > FAT16_MAX_CLUSTERS && l.clusters <= FAT32_MAX_CLUSTERS;
    *out = l;
    return fits && l.clusters > 0;
}

// FAT32 cluster sizes by volume size, largest volume first.
static uint32_t fat32_cluster_sectors(uint32_t total) {
    // The steps lie at 32 GiB, 16 GiB, 8 GiB and 260 MiB, giving clusters of 32, 16, 8 and 4 KiB,
    // and single sectors below that.
    return total >= 67108864 ? 64 : total >= 33554432 ? 32 : total >= 16777216 ? 16 : total >= 532480 ? 8 : 1;
}

static FRESULT choose_layout(uint8_t format, uint32_t total, uint32_t cluster_bytes, layout_t *l) {
    uint32_t fixed = cluster_bytes / FAT_SECTOR_SIZE;
    // A size of 0 leaves the choice open. A given size must be a power of two from 1 to 128
    // sectors; the expression fixed & (fixed - 1) is zero only for those.
    if (cluster_bytes != 0 && (cluster_bytes % FAT_SECTOR_SIZE || fixed > 128 || (fixed & (fixed - 1)))) {
        return FR_INVALID_PARAMETER;
    }
    // FAT32 comes first if it is the only type allowed or the volume is over 512 MiB; otherwise it
    // is the fallback.
    bool fat32_first = (format & FAT_FORMAT_FAT32) && (!(format & FAT_FORMAT_FAT) || total > FAT32_PREFERRED_ABOVE);
    for (unsigned pass = 0; pass < 2; pass++) {
        // The comparison flips between passes: when FAT32 is preferred, pass 0 tries it and pass 1
        // tries the smaller types, and otherwise the reverse.
        bool try32 = fat32_first == (pass == 0);
        if (try32 && (format & FAT_FORMAT_FAT32)) {
            // Halve the preferred size until the volume has enough clusters.
            for (uint32_t cs = fixed ? fixed : fat32_cluster_sectors(total); cs >= 1; cs /= 2) {
                if (plan(32, total, cs, l)) {
                    return FR_OK;
                }
                if (fixed) {
                    break;
                }
            }
        } else if (!try32 && (format & FAT_FORMAT_FAT)) {
            // The smallest cluster that keeps the count within FAT16, or FAT12
            // when the volume is too small for FAT16.
            for (uint32_t cs = fixed ? fixed : 1; cs <= 64; cs *= 2) {
                if (plan(16, total, cs, l) || plan(12, total, cs, l)) {
                    return FR_OK;
                }
                if (fixed) {
                    break;
                }
            }
        }
    }
    return FR_MKFS_ABORTED;
}

// Fills one sector in memory and writes nothing to disk. Fields not set here stay zero, and
// parse_boot_sector relies on some of those zeros.
static void build_boot_sector(uint8_t *b, const layout_t &l, uint32_t start, uint32_t total, uint32_t serial) {
    memset(b, 0, FAT_SECTOR_SIZE);
    bool fat32 = l.type == 32;
    // looks_like_boot_sector wants 0xEB and 0x90 at these places. Without them, a volume covering
    // the whole disk would be taken for a partition table.
    b[0] = 0xEB;
    b[1] = fat32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    memcpy(b + 3, "FERRULE ", 8);
    store16(b + 11, FAT_SECTOR_SIZE);
    b[13] = uint8_t(l.cluster_sectors);
    store16(b + 14, l.reserved);
    b[16] = FAT_COPIES;
    store16(b + 17, l.root_entries);
    // Only one of the two size fields is filled. The reader takes the 16-bit one unless it is
    // zero, then the 32-bit one.
    if (total < 0x10000 && !fat32) {
        store16(b + 19, total);
    } else {
        store32(b + 32, total);
    }
    b[21] = 0xF8;   // fixed disk
    store16(b + 24, 63);
    store16(b + 26, 255);
    store32(b + 28, start);
    unsigned ext = 36;
    if (fat32) {
        // On FAT32 the 16-bit table size at offset 22 must stay zero, because parse_boot_sector
        // recognises the type by that.
        store32(b + 36, l.fat_sectors);
        store32(b + 44, 2);                   // root directory cluster
        store16(b + 48, 1);                   // FSInfo sector
        store16(b + 50, FAT32_BACKUP_BOOT);
        ext = 64;
    } else {
        store16(b + 22, l.fat_sectors);
    }
    b[ext] = 0x80;                            // drive number
    b[ext + 2] = 0x29;                        // extended signature: serial, label and type follow
    store32(b + ext + 3, serial);
    memcpy(b + ext + 7, "NO NAME    ", 11);
    memcpy(b + ext + 18, fat32 ? "FAT32   " : l.type == 16 ? "FAT16   " : "FAT12   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
}

// The three marks must equal the FSINFO constants that read_fsinfo tests, or the mount ignores the
// counts.
static void build_fsinfo(uint8_t *b, uint32_t free_clusters) {
    memset(b, 0, FAT_SECTOR_SIZE);
    store32(b, 0x41615252);
    store32(b + 484, 0x61417272);
    store32(b + 488, free_clusters);
    store32(b + 492, 3);                      // next free cluster: after the root's
    // Stored low byte first, this puts 0x55 and 0xAA at offsets 510 and 511, the same ending as a
    // boot sector.
    store32(b + 508, 0xAA550000);
}

// Writes zeros over `count` sectors from `sector`, in pieces of the work
// buffer when there is one.
static FRESULT clear_sectors(fat_volume_t *vol, uint32_t sector, uint32_t count, uint8_t *work, uint32_t work_sectors) {
    // The buffer's old contents are lost. It must hold work_sectors whole sectors, and
    // work_sectors must be at least 1 or the loop would not advance.
    memset(work, 0, work_sectors * FAT_SECTOR_SIZE);
    while (count > 0) {
        // The last piece may be shorter: 1000 sectors through a 128-sector buffer take seven full
        // writes and one of 104.
        uint32_t n = count < work_sectors ? count : work_sectors;
        FRESULT res = disk_write_sectors(vol, work, sector, n);
        if (res != FR_OK) {
            return res;
        }
        sector += n;
        count -= n;
    }
    return FR_OK;
}

}  // namespace fat

using namespace fat;

FRESULT f_mkfs(fat_volume_t *vol, const fat_mkfs_options_t *opt, void *work, size_t work_len) {
    if (vol == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // Unmounts the volume at once, so open files fail their check and a format that stops early
    // leaves nothing mounted.
    vol->fs_type = 0;
    FRESULT res = disk_ready(vol);
    if (res != FR_OK || (res = check_writable(vol)) != FR_OK) {
        return res;
    }
    uint8_t format = opt && opt->format ? opt->format : FAT_FORMAT_ANY;
    uint32_t start = 0, total;
    // Partition 0 formats the whole disk and needs the driver to report its size. Any other number
    // must already have an entry in the partition table, which is read and not changed.
    if (vol->partition == 0) {
        total = disk_sector_count(vol);
    } else if ((res = volume_locate(vol, &start, &total)) != FR_OK) {
        return res;
    }
    layout_t l;
    if (total == 0) {
        return FR_MKFS_ABORTED;
    }
    if ((res = choose_layout(format, total, opt ? opt->cluster_bytes : 0, &l)) != FR_OK) {
        return res;
    }
    // Without a work buffer of at least one sector, the volume's own window serves as a one-sector
    // buffer, only more slowly.
    uint8_t *buf = work && work_len >= FAT_SECTOR_SIZE ? static_cast<uint8_t *>(work) : vol->window;
    uint32_t buf_sectors = buf == vol->window ? 1 : uint32_t(work_len / FAT_SECTOR_SIZE);
    // The window may now be scratch space and its old sector is about to be overwritten, so it is
    // marked as holding no sector and any unwritten change is dropped.
    vol->window_sector = 0xFFFFFFFF;
    vol->window_dirty = 0;

    // Tables and root directory first, the boot sector last: an interrupted
    // format leaves no valid-looking volume behind.
    uint32_t fat_start = start + l.reserved;
    // The root directory follows the tables directly. On FAT32 it is one cluster, the first of the
    // data area, so a single clearing run covers tables and root.
    uint32_t root_sectors = l.type == 32 ? l.cluster_sectors : l.root_entries / ENTRIES_PER_SECTOR;
    uint32_t cleared = FAT_COPIES * l.fat_sectors + root_sectors;
    // The reserved sectors are wiped first, so the old boot sector is gone before its tables are.
    if ((res = clear_sectors(vol, start, l.reserved, buf, buf_sectors)) != FR_OK ||
        (res = clear_sectors(vol, fat_start, cleared, buf, buf_sectors)) != FR_OK) {
        return res;
    }
    memset(buf, 0, FAT_SECTOR_SIZE);
    // The first two table entries are reserved and stand for no cluster; the lowest byte repeats
    // the media byte 0xF8. On FAT12 both fit in three bytes, 0xFF8 and 0xFFF.
    if (l.type == 12) {
        store32(buf, 0x00FFFFF8);
    } else if (l.type == 16) {
        store32(buf, 0xFFFFFFF8);
    } else {
        store32(buf, 0x0FFFFFF8);
        store32(buf + 4, 0x0FFFFFFF);
        store32(buf + 8, 0x0FFFFFFF);         // the root directory's one cluster
    }
    for (unsigned copy = 0; copy < FAT_COPIES; copy++) {
        if ((res = disk_write_sectors(vol, buf, fat_start + copy * l.fat_sectors, 1)) != FR_OK) {
            return res;
        }
    }
    uint32_t serial = opt && opt->volume_id ? opt->volume_id : now(vol);
    if (l.type == 32) {
        // One cluster is already used by the root directory, so it is not counted as free.
        build_fsinfo(buf, l.clusters - 1);
        // The second copy goes to sector 7, just after the backup boot sector, as the first one
        // follows the main boot sector.
        if ((res = disk_write_sectors(vol, buf, start + 1, 1)) != FR_OK ||
            (res = disk_write_sectors(vol, buf, start + FAT32_BACKUP_BOOT + 1, 1)) != FR_OK) {
            return res;
        }
        build_boot_sector(buf, l, start, total, serial);
        if ((res = disk_write_sectors(vol, buf, start + FAT32_BACKUP_BOOT, 1)) != FR_OK) {
            return res;
        }
    }
    // On FAT12 and FAT16 the buffer still holds the table's first sector at this point, so the
    // boot sector has to be built here for them.
    build_boot_sector(buf, l, start, total, serial);
    if ((res = disk_write_sectors(vol, buf, start, 1)) != FR_OK) {
        return res;
    }
    // The driver is asked to flush before the format counts as done. A driver without ioctl is
    // taken to need no flush.
    if (vol->ops->ioctl && vol->ops->ioctl(vol->drive, FAT_IOCTL_SYNC, nullptr) != FAT_DISK_OK) {
        return FR_DISK_ERR;
    }
    // Mounting reads the new volume back through the usual checks, so success means that it is
    // ready for use.
    return f_mount(vol);
}
