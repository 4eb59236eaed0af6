// A FAT volume mounted in the virtual file system: the file-system object's
// record.  The board's own drive is one static record; volumes made from
// Python live on the collected heap (BDEV_FREE_OBJ).
#pragma once

#include <stdint.h>

#include "extmod/vfs_blockdev.h"
#include "lib/fat/fat.h"
#include "py/obj.h"

struct fs_user_mount_t {
    ql_obj_base_t base;
    ql_vfs_blockdev_t blockdev;
    fat_volume_t fatfs;   // fatfs.drive points back at this record
    int8_t lock_count;    // nesting of filesystem_lock
};

// The FAT kit's disk callbacks for any mount record: blocks go through the
// record's block device; the status answer says write-protected whenever
// Python may not write the volume, so the firmware's own FAT writes fail
// with FR_WRITE_PROTECTED while the USB host owns it.
extern const fat_disk_ops_t ql_vfs_fat_disk_ops;

// Points the kit at `vfs`'s block device with these callbacks.
void ql_vfs_fat_attach(fs_user_mount_t *vfs, uint8_t partition);

// The FAT type and its file types (binary FileIO, text TextIOWrapper).
extern const ql_obj_type_t ql_type_vfs_fat;
extern const ql_obj_type_t ql_type_vfs_fat_fileio;
extern const ql_obj_type_t ql_type_vfs_fat_textio;

// The RTOS C library's errno for a FAT result.
int ql_vfs_fat_errno(FRESULT result);
// Raises OSError(errno) for a result other than FR_OK.
void ql_vfs_fat_check(FRESULT result);

// Opens path on the volume with the open() mode text: a FileIO or a
// TextIOWrapper.
ql_obj_t ql_vfs_fat_file_open(fs_user_mount_t *vfs, ql_obj_t path, ql_obj_t mode);

// The mount record behind a VfsFat object.
fs_user_mount_t *ql_vfs_fat_from_obj(ql_obj_t self);
