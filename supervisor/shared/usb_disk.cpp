#include "supervisor/shared/usb_disk.h"

#include <errno.h>
#include <string.h>

#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/printk.h>

#include <atomic>

#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"

namespace {

constexpr uint32_t FREE_COUNT_UNKNOWN = 0xFFFFFFFF;

const disk_operations ferrule_disk_ops = {
    _zephyr_disk_init, _zephyr_disk_status, _zephyr_disk_read, _zephyr_disk_write, _zephyr_disk_ioctl,
};
disk_info ferrule_disk = {{nullptr}, USB_DISK_NAME, &ferrule_disk_ops, nullptr};
bool disk_registered;

// Set by host writes to the tables or data (not the boot sectors); a sync
// turns it into an auto-reload.  Shared with the interpreter thread.
std::atomic<bool> content_write{false};
// The host claims the drive at its first successful status poll and keeps
// the claim until power-off.
bool usb_claimed;

// Blocks the drive has, partition table included; 0 when it is absent.
uint32_t disk_block_count(fs_user_mount_t *vfs) {
    uint32_t count = 0;
    if (vfs->fatfs.ops->ioctl(vfs, FAT_IOCTL_SECTOR_COUNT, &count) != FAT_DISK_OK) {
        return 0;
    }
    return count;
}

bool in_range(fs_user_mount_t *vfs, uint32_t start, uint32_t count) {
    uint32_t total = disk_block_count(vfs);
    return start <= total && count <= total - start;
}

// The firmware's FAT kit caches one sector; a host write over it must show
// there too, or the firmware would go on using (and could write back) the
// old content.
void patch_window(fs_user_mount_t *vfs, const uint8_t *data, uint32_t start, uint32_t count) {
    fat_volume_t *fatfs = &vfs->fatfs;
    uint32_t window = fatfs->window_sector;
    if (window == 0 || window < start || window - start >= count) {
        return;
    }
    memcpy(fatfs->window, data + (size_t)(window - start) * FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
}

void note_content_write(fs_user_mount_t *vfs, uint32_t start) {
    fat_volume_t *fatfs = &vfs->fatfs;
    if (fatfs->fs_type == 0 || start < fatfs->fat_start) {
        return;
    }
    content_write.store(true, std::memory_order_relaxed);
    if (start < fatfs->data_start) {
        // The tables changed under the kit: its free-cluster count is stale.
        fatfs->free_clusters = FREE_COUNT_UNKNOWN;
    }
}

}  // namespace

void usb_disk_init(void) {
    if (!disk_registered) {
        disk_registered = disk_access_register(&ferrule_disk) == 0;
    }
}

int _zephyr_disk_init(struct disk_info *) {
    printk("Initializing disk\n");
    return 0;
}

int _zephyr_disk_status(struct disk_info *) {
    fs_user_mount_t *vfs = filesystem_ferrule();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!usb_claimed) {
        if (!blockdev_lock(vfs)) {
            printk("Status: Locked\n");
            return DISK_STATUS_WR_PROTECT;
        }
        usb_claimed = true;
    }
    return DISK_STATUS_OK;
}

int _zephyr_disk_read(struct disk_info *, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    fs_user_mount_t *vfs = filesystem_ferrule();
    if (vfs == nullptr || !in_range(vfs, start_sector, num_sector)) {
        return -EIO;
    }
    return vfs->fatfs.ops->read(vfs, data_buf, start_sector, num_sector) == FAT_DISK_OK ? 0 : -EIO;
}

// A write the host may not make (Python owns the drive, or the firmware is
// writing it) is refused and reported as such, never acknowledged.
int _zephyr_disk_write(struct disk_info *, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    autoreload_suspend(SUSPEND_FOR_USB_WRITE);
    fs_user_mount_t *vfs = filesystem_ferrule();
    if (vfs == nullptr || !in_range(vfs, start_sector, num_sector)) {
        return -EIO;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        return -EROFS;
    }
    filesystem_window_lock();
    bool written = vfs->fatfs.ops->write(vfs, data_buf, start_sector, num_sector) == FAT_DISK_OK;
    if (written) {
        patch_window(vfs, data_buf, start_sector, num_sector);
    }
    filesystem_window_unlock();
    if (!written) {
        return -EIO;
    }
    note_content_write(vfs, start_sector);
    return 0;
}

int _zephyr_disk_ioctl(struct disk_info *, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = filesystem_ferrule();
    switch (cmd) {
        case DISK_IOCTL_GET_SECTOR_COUNT:
        case DISK_IOCTL_GET_SECTOR_SIZE: {
            uint8_t request = cmd == DISK_IOCTL_GET_SECTOR_COUNT ? FAT_IOCTL_SECTOR_COUNT : FAT_IOCTL_SECTOR_SIZE;
            if (vfs == nullptr || vfs->fatfs.ops->ioctl(vfs, request, buff) != FAT_DISK_OK) {
                return -EIO;
            }
            return 0;
        }
        case DISK_IOCTL_CTRL_SYNC:
            if (vfs != nullptr) {
                vfs->fatfs.ops->ioctl(vfs, FAT_IOCTL_SYNC, nullptr);
            }
            autoreload_resume(SUSPEND_FOR_USB_WRITE);
            if (content_write.exchange(false, std::memory_order_relaxed)) {
                autoreload_trigger();
            }
            return 0;
        default:
            printk("Unsupported disk ioctl %02x\n", cmd);
            return -ENOTSUP;
    }
}
