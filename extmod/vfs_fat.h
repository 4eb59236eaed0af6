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
