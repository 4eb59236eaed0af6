/*
 * Implements the kit's disk operations on a byte vector and adds helpers that format a volume and
 * write or read whole files. RamDisk::attach stores the operation table and the disk's own address
 * in the volume, and the kit hands that address back to each callback as `drive`. The RamDisk must
 * therefore stay in place while a volume uses it. The callbacks consult the disk's public fields
 * on each call, so a test can change its behaviour between operations.
 */
#include "tests/unit/fat/fat_ramdisk.h"

#include <cstring>

namespace fat_test {

static fat_disk_result_t ram_read(void *drive, uint8_t *buf, uint32_t sector, uint32_t count) {
    auto *disk = static_cast<RamDisk *>(drive);
    // The sum is taken in 64 bits; in 32 bits, sector 0xFFFFFFFF with a count of 2 would wrap to 1
    // and pass the check.
    if (uint64_t(sector) + count > disk->sectors()) {
        return FAT_DISK_BAD_PARAMETER;
    }
    memcpy(buf, disk->bytes.data() + size_t(sector) * 512, size_t(count) * 512);
    return FAT_DISK_OK;
}

static fat_disk_result_t ram_write(void *drive, const uint8_t *buf, uint32_t sector, uint32_t count) {
    auto *disk = static_cast<RamDisk *>(drive);
    if (disk->write_protected) {
        return FAT_DISK_WRITE_PROTECTED;
    }
    if (uint64_t(sector) + count > disk->sectors()) {
        return FAT_DISK_BAD_PARAMETER;
    }
    if (disk->writes_left >= 0) {
        // A request beyond the remaining budget fails whole: with 3 sectors left, a write of 4
        // stores nothing and the 3 remain.
        if (disk->writes_left < long(count)) {
            return FAT_DISK_ERROR;
        }
        disk->writes_left -= count;
    }
    memcpy(disk->bytes.data() + size_t(sector) * 512, buf, size_t(count) * 512);
    return FAT_DISK_OK;
}

static fat_disk_result_t ram_ioctl(void *drive, uint8_t request, void *buf) {
    auto *disk = static_cast<RamDisk *>(drive);
    switch (request) {
        case FAT_IOCTL_SYNC: disk->syncs++; return FAT_DISK_OK;
        case FAT_IOCTL_INIT: return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_COUNT:
            *static_cast<uint32_t *>(buf) = disk->reported_sectors ? disk->reported_sectors : disk->sectors();
            return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_SIZE: *static_cast<uint32_t *>(buf) = disk->sector_size; return FAT_DISK_OK;
        default: return FAT_DISK_BAD_PARAMETER;
    }
}

static uint8_t ram_status(void *drive) {
    return static_cast<RamDisk *>(drive)->write_protected ? FAT_STATUS_WRITE_PROTECTED : 0;
}

static uint32_t test_fattime() { return TEST_FATTIME; }

const fat_disk_ops_t RamDisk::ops = {ram_read, ram_write, ram_ioctl, ram_status, test_fattime};

void RamDisk::attach(fat_volume_t &vol, uint8_t partition) {
    // Clearing the structure drops the state of an earlier mount, so one volume can be attached
    // again with another partition.
    memset(&vol, 0, sizeof vol);
    vol.ops = &ops;
    vol.drive = this;
    vol.partition = partition;
}

FRESULT format_disk(RamDisk &disk, fat_volume_t &vol, uint32_t sectors, uint8_t format) {
    // The non-zero fill exposes any sector that f_mkfs leaves unwritten but the file system
    // expects to be zero.
    disk.bytes.assign(size_t(sectors) * 512, 0xA5);
    disk.attach(vol);
    fat_mkfs_options_t opt{format, 0, 0x12345678};
    uint8_t work[4096];
    return f_mkfs(&vol, &opt, work, sizeof work);
}

FRESULT put_file(fat_volume_t &vol, const std::string &path, const std::string &content, uint8_t mode) {
    fat_file_t f;
    FRESULT res = f_open(&vol, &f, path.c_str(), mode);
    if (res != FR_OK) {
        return res;
    }
    uint32_t done;
    res = f_write(&f, content.data(), uint32_t(content.size()), &done);
    // The file is closed even when the write failed, and the write's error takes precedence over
    // that of the close.
    FRESULT closed = f_close(&f);
    // A short write that still returns FR_OK is turned into an error, so callers need not compare
    // lengths.
    if (res == FR_OK && done != content.size()) {
        res = FR_DENIED;
    }
    return res != FR_OK ? res : closed;
}

FRESULT get_file(fat_volume_t &vol, const std::string &path, std::string *content) {
    fat_file_t f;
    FRESULT res = f_open(&vol, &f, path.c_str(), FAT_READ);
    if (res != FR_OK) {
        return res;
    }
    content->clear();
    char buf[1000];   // not a multiple of the sector size: exercises both read paths
    for (;;) {
        uint32_t done;
        res = f_read(&f, buf, sizeof buf, &done);
        if (res != FR_OK || done == 0) {
            break;
        }
        content->append(buf, done);
    }
    f_close(&f);
    return res;
}

std::string pattern(size_t length, unsigned seed) {
    std::string s(length, '\0');
    // The bytes depend only on the seed, so a shorter pattern is a prefix of a longer one with the
    // same seed. Bits 16 to 23 are used because the low bits of such a generator repeat quickly.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}

}  // namespace fat_test
