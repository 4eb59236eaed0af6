/*
 * Connects the firmware's FAT kit to a BlockDevice. The kit calls the functions in kDiskOps with
 * the Volume as its drive pointer, and they pass sector reads and writes on to the device. mount
 * must succeed before fat() is used for file work, and fat_error turns the kit's results into
 * messages, using the device's own reason where there is one.
 */
#include "tools/drive/volume.h"

#include <ctime>

namespace drive_tool {
namespace {

BlockDevice &device_of(void *drive) { return static_cast<Volume *>(drive)->device(); }

fat_disk_result_t disk_read(void *drive, uint8_t *buf, uint32_t sector, uint32_t count) {
    return device_of(drive).read(sector, count, buf) ? FAT_DISK_OK : FAT_DISK_ERROR;
}

fat_disk_result_t disk_write(void *drive, const uint8_t *buf, uint32_t sector, uint32_t count) {
    return device_of(drive).write(sector, count, buf) ? FAT_DISK_OK : FAT_DISK_ERROR;
}

fat_disk_result_t disk_ioctl(void *drive, uint8_t request, void *buf) {
    switch (request) {
        case FAT_IOCTL_SECTOR_COUNT:
            *static_cast<uint32_t *>(buf) = device_of(drive).block_count();
            return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_SIZE:
            *static_cast<uint32_t *>(buf) = BLOCK_SIZE;
            return FAT_DISK_OK;
        default:
            // Other requests succeed without reaching the device; flushing is left to
            // Volume::sync.
            return FAT_DISK_OK;
    }
}

uint8_t disk_status(void *drive) {
    // Uses the reason cached by mount, so status checks cost no request to the board.
    return static_cast<Volume *>(drive)->write_refusal().empty() ? 0 : FAT_STATUS_WRITE_PROTECTED;
}

// The host's local time, as an operating system stamps the files it writes.
uint32_t host_fattime() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // FAT dates start in 1980 and tm_year counts from 1900, so 80 is the first year that fits.
    if (local.tm_year < 80) return 0x00210000;  // 1980-01-01
    // Seconds are stored in steps of two. 2024-05-06 07:08:10 packs year 44, month 5, day 6, hour
    // 7, minute 8 and 5 for the seconds.
    return (uint32_t)(local.tm_year - 80) << 25 | (uint32_t)(local.tm_mon + 1) << 21 | (uint32_t)local.tm_mday << 16 |
           (uint32_t)local.tm_hour << 11 | (uint32_t)local.tm_min << 5 | (uint32_t)(local.tm_sec / 2);
}

const fat_disk_ops_t kDiskOps = {disk_read, disk_write, disk_ioctl, disk_status, host_fattime};

const char *result_text(FRESULT result) {
    switch (result) {
        case FR_NO_FILE:
        case FR_NO_PATH:
            return "no such file or directory";
        case FR_INVALID_NAME:
            return "invalid name";
        case FR_DENIED:
            return "not allowed (directory not empty, or the drive is full)";
        case FR_EXIST:
            return "already exists";
        case FR_WRITE_PROTECTED:
            return "the drive is write-protected";
        case FR_NO_FILESYSTEM:
            return "no FAT volume on the drive";
        case FR_INT_ERR:
            return "the volume is damaged";
        default:
            return "FAT error";
    }
}

}  // namespace

Volume::Volume(BlockDevice &device) : device_(device) {
    fat_.ops = &kDiskOps;
    // The kit hands this pointer back to every disk function, so the Volume must stay at one
    // address; that is why it cannot be copied.
    fat_.drive = this;
    fat_.partition = device.partition();
}

bool Volume::mount(std::string *error) {
    // Fetched before f_mount so that disk_status already has the answer if the kit asks while
    // mounting.
    write_refusal_ = device_.write_refusal();
    FRESULT result = f_mount(&fat_);
    if (result != FR_OK) {
        *error = fat_error(*this, "the drive", result);
        return false;
    }
    return true;
}

bool Volume::sync(std::string *error) {
    if (!device_.sync()) {
        *error = "sync: " + device_.error();
        return false;
    }
    return true;
}

std::string fat_error(Volume &volume, const std::string &path, FRESULT result) {
    // The device's reason is used only for disk errors, because error_ keeps its last text even
    // after later calls succeed.
    if (result == FR_DISK_ERR && !volume.device().error().empty()) return path + ": " + volume.device().error();
    if (result == FR_WRITE_PROTECTED && !volume.write_refusal().empty()) return path + ": " + volume.write_refusal();
    return path + ": " + result_text(result);
}

}  // namespace drive_tool
