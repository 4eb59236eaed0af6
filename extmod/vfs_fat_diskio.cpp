#include <errno.h>

#include "extmod/vfs_fat.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"

namespace {

fs_user_mount_t *mount_of(void *drive) { return static_cast<fs_user_mount_t *>(drive); }

fat_disk_result_t disk_read(void *drive, uint8_t *buf, uint32_t sector, uint32_t count) {
    fs_user_mount_t *vfs = mount_of(drive);
    if (vfs == nullptr) {
        return FAT_DISK_BAD_PARAMETER;
    }
    // Only the board's drive is written by the USB host; other volumes'
    // devices may call into Python, which must not run under this lock.
    if (buf != vfs->fatfs.window || vfs != filesystem_ferrule()) {
        return ql_vfs_blockdev_read(&vfs->blockdev, sector, count, buf) == 0 ? FAT_DISK_OK : FAT_DISK_ERROR;
    }
    // Loading the drive's window: the sector is noted as the window's while
    // the USB host cannot write, so a host write either lands before the read
    // or finds the sector and patches it.
    filesystem_window_lock();
    bool read = ql_vfs_blockdev_read(&vfs->blockdev, sector, count, buf) == 0;
    vfs->fatfs.window_sector = read ? sector : 0xFFFFFFFF;
    filesystem_window_unlock();
    return read ? FAT_DISK_OK : FAT_DISK_ERROR;
}

fat_disk_result_t disk_write(void *drive, const uint8_t *buf, uint32_t sector, uint32_t count) {
    fs_user_mount_t *vfs = mount_of(drive);
    if (vfs == nullptr) {
        return FAT_DISK_BAD_PARAMETER;
    }
    int result = ql_vfs_blockdev_write(&vfs->blockdev, sector, count, buf);
    if (result == -EROFS) {
        return FAT_DISK_WRITE_PROTECTED;
    }
    return result == 0 ? FAT_DISK_OK : FAT_DISK_ERROR;
}

// The kit's control numbers are the block-device protocol's.
fat_disk_result_t disk_ioctl(void *drive, uint8_t request, void *buf) {
    fs_user_mount_t *vfs = mount_of(drive);
    if (vfs == nullptr) {
        return FAT_DISK_BAD_PARAMETER;
    }
    int32_t answer = 0;
    bool handled = ql_vfs_blockdev_ioctl(&vfs->blockdev, request, &answer);
    switch (request) {
        case FAT_IOCTL_INIT:
        case FAT_IOCTL_SYNC:
            return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_COUNT:
            if (!handled) {
                return FAT_DISK_ERROR;
            }
            *static_cast<uint32_t *>(buf) = (uint32_t)answer;
            return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_SIZE:
            if (!handled) {
                answer = FAT_SECTOR_SIZE;
            }
            // The kit works in 512-byte sectors and refuses a disk that
            // reports others; the transfers keep using 512-byte blocks, so
            // such an answer never sizes a buffer.
            if (answer == (int32_t)FAT_SECTOR_SIZE) {
                vfs->blockdev.block_size = FAT_SECTOR_SIZE;
            }
            *static_cast<uint32_t *>(buf) = (uint32_t)answer;
            return FAT_DISK_OK;
        default:
            return FAT_DISK_BAD_PARAMETER;
    }
}

uint8_t disk_status(void *drive) {
    fs_user_mount_t *vfs = mount_of(drive);
    if (vfs == nullptr) {
        return FAT_STATUS_NOT_INITIALISED;
    }
    return filesystem_is_writable_by_python(vfs) ? 0 : FAT_STATUS_WRITE_PROTECTED;
}

}  // namespace

const fat_disk_ops_t ql_vfs_fat_disk_ops = {disk_read, disk_write, disk_ioctl, disk_status, get_fattime};

void ql_vfs_fat_attach(fs_user_mount_t *vfs, uint8_t partition) {
    vfs->fatfs.ops = &ql_vfs_fat_disk_ops;
    vfs->fatfs.drive = vfs;
    vfs->fatfs.partition = partition;
}
