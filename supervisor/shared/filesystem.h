// The board's drive: the FAT volume labelled FERRULE on the flash, created
// when missing, and the rules that decide who writes it.
//
// Two writers compete for the drive, Python (with the firmware's own FAT
// calls) and the USB host.  With concurrent-write protection on, exactly one
// of them writes: the host while the drive is USB-writable, Python
// otherwise.  Ignoring write protection lets the firmware write regardless
// (boot.py, the web workflow under filesystem_lock).
#pragma once

#include <stdint.h>

#include "extmod/vfs_fat.h"

// Mounts the drive, formatting and populating it first when it holds no
// volume and create_allowed, or always with force_create.  Returns whether
// the drive is mounted.
bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present(void);
// The drive's mount record, or null while it is absent.
fs_user_mount_t *filesystem_ferrule(void);

// Whether obj is a VfsFat on a native block device (the drive, SD cards).
bool filesystem_native_fatfs(ql_obj_t obj);
// The native FAT volume holding path, with *path_under_mount the path
// inside it; null when no mount holds it or the mount is not a native
// VfsFat.  "/" and "" name the FERRULE drive's root.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
bool filesystem_is_writable_by_python(const fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(const fs_user_mount_t *vfs);

// The same for the FERRULE drive; they do nothing while it is absent.
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_internal_ignore_write_protection(bool ignore_write_protection);

// Claims the volume for one writer (BDEV_LOCKED); false when it is claimed
// already.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);
// For firmware writers that are not Python: claims the volume and ignores
// write protection while held.  Nests; false when another writer holds the
// claim.
bool filesystem_lock(fs_user_mount_t *vfs);
void filesystem_unlock(fs_user_mount_t *vfs);

// The FAT time stamped on files: the override while one is set, else a
// fixed moment (2016-09-01 16:43:34).
uint32_t get_fattime(void);
// 0 clears the override.
void override_fattime(uint32_t fat_time);
// A volume serial number for a fresh drive.
uint32_t make_volid(void);

// Serialises the FAT kit's loading of its window sector with the USB host's
// writes, which patch that window: without it a host write landing between
// the kit's read of a sector and its noting which sector the window holds
// would leave the kit working on the old content.
void filesystem_window_lock(void);
void filesystem_window_unlock(void);
