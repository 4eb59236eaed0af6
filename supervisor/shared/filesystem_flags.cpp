// Who may write a volume: the arbitration flags of its block device and
// the firmware's own claim on it.  Kept apart from the drive's set-up so
// that code which only asks or sets a flag does not bring the drive in.
#include "supervisor/shared/filesystem.h"

#include "supervisor/port.h"

namespace {

void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    common_hal_mcu_disable_interrupts();
    vfs->blockdev.flags = (uint16_t)(on ? vfs->blockdev.flags | flag : vfs->blockdev.flags & ~flag);
    common_hal_mcu_enable_interrupts();
}

bool all_set(uint16_t flags, uint16_t mask) { return (flags & mask) == mask; }

}  // namespace

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, BDEV_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, BDEV_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, BDEV_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

bool filesystem_is_writable_by_python(const fs_user_mount_t *vfs) {
    uint16_t flags = vfs->blockdev.flags;
    return !all_set(flags, BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED) ||
           (flags & BDEV_IGNORE_WRITE_PROTECTION) != 0;
}

// While the firmware ignores write protection (boot.py, the web workflow)
// it is the writer, so the host is not: two writers on one volume would
// corrupt it.
bool filesystem_is_writable_by_usb(const fs_user_mount_t *vfs) {
    uint16_t flags = vfs->blockdev.flags;
    if (flags & BDEV_IGNORE_WRITE_PROTECTION) {
        return false;
    }
    return (flags & BDEV_CONCURRENT_WRITE_PROTECTED) == 0 || (flags & BDEV_USB_WRITABLE) != 0;
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    if (fs_user_mount_t *vfs = filesystem_ferrule()) {
        filesystem_set_writable_by_usb(vfs, usb_writable);
    }
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    if (fs_user_mount_t *vfs = filesystem_ferrule()) {
        filesystem_set_concurrent_write_protection(vfs, concurrent_write_protection);
    }
}

void filesystem_set_internal_ignore_write_protection(bool ignore_write_protection) {
    if (fs_user_mount_t *vfs = filesystem_ferrule()) {
        filesystem_set_ignore_write_protection(vfs, ignore_write_protection);
    }
}

// The USB thread and the interpreter may both try to claim: the test and
// the set happen with interrupts masked.
bool blockdev_lock(fs_user_mount_t *vfs) {
    common_hal_mcu_disable_interrupts();
    bool claimed = (vfs->blockdev.flags & BDEV_LOCKED) == 0;
    if (claimed) {
        vfs->blockdev.flags |= BDEV_LOCKED;
    }
    common_hal_mcu_enable_interrupts();
    return claimed;
}

void blockdev_unlock(fs_user_mount_t *vfs) { set_flag(vfs, BDEV_LOCKED, false); }

bool filesystem_lock(fs_user_mount_t *vfs) {
    if (vfs->lock_count == INT8_MAX) {
        return false;
    }
    if (vfs->lock_count == 0) {
        if (!blockdev_lock(vfs)) {
            return false;
        }
        filesystem_set_ignore_write_protection(vfs, true);
    }
    vfs->lock_count++;
    return true;
}

void filesystem_unlock(fs_user_mount_t *vfs) {
    if (vfs->lock_count <= 0) {
        return;
    }
    if (--vfs->lock_count == 0) {
        common_hal_mcu_disable_interrupts();
        vfs->blockdev.flags &= (uint16_t)~(BDEV_LOCKED | BDEV_IGNORE_WRITE_PROTECTION);
        common_hal_mcu_enable_interrupts();
    }
}
