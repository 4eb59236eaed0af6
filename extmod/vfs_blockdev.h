// A block device as a mounted FAT volume sees it: 512-byte blocks read,
// written and controlled either through C functions (native devices such as
// the board's flash) or through the methods of a Python object.
//
// The flags also carry the volume's write arbitration: which side, Python
// or the USB host, may write it at the moment.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

enum : uint16_t {
    BDEV_NATIVE = 0x01,                      // readblocks/writeblocks/ioctl are C functions
    BDEV_FREE_OBJ = 0x02,                    // the mount record lives on the collected heap
    BDEV_HAVE_IOCTL = 0x04,                  // ioctl(op, arg) rather than sync()/count()
    BDEV_NO_FILESYSTEM = 0x08,               // mounting found no FAT volume
    BDEV_USB_WRITABLE = 0x10,                // the USB host is the writer
    BDEV_CONCURRENT_WRITE_PROTECTED = 0x20,  // only one side may write
    BDEV_LOCKED = 0x40,                      // a writer has claimed the volume
    BDEV_IGNORE_WRITE_PROTECTION = 0x80,     // the firmware writes regardless
};

// The native functions behind a device: 0 on success, 1 on failure
// (readblocks, writeblocks); ioctl returns whether it handled the request
// and stores its answer in *out_value.
typedef uint32_t (*ql_vfs_native_readblocks_t)(uint8_t *dest, uint32_t block, uint32_t count);
typedef uint32_t (*ql_vfs_native_writeblocks_t)(const uint8_t *src, uint32_t block, uint32_t count);
typedef bool (*ql_vfs_native_ioctl_t)(size_t request, int32_t *out_value);

// A method call prepared for reuse: [method, self, arguments...].  For a
// native device element 0 is null, element 1 the device object and element
// 2 the C function.  writeblocks[0] and writeblocks[2] are null when the
// device cannot write.
struct ql_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    ql_obj_t readblocks[5];
    ql_obj_t writeblocks[5];
    union {
        ql_obj_t ioctl[4];
        struct {
            ql_obj_t sync[2];
            ql_obj_t count[2];
        } old;
    } u;
};

// Sets `bdev` up as a native device on the given functions.
void ql_vfs_blockdev_init_native(ql_vfs_blockdev_t *bdev, ql_obj_t device, ql_vfs_native_readblocks_t readblocks,
                                 ql_vfs_native_writeblocks_t writeblocks, ql_vfs_native_ioctl_t ioctl);

// Sets `bdev` up over a Python object with readblocks(block, buf) and
// optionally writeblocks(block, buf) and ioctl(op, arg), or the older
// count() and sync().  Raises AttributeError when readblocks is missing,
// or when neither ioctl nor count is there.
void ql_vfs_blockdev_init(ql_vfs_blockdev_t *bdev, ql_obj_t device);

// 0 on success or a negative errno: -5 (EIO) for a failed transfer, -30
// (EROFS) for a device that cannot write.  A Python device's method answers
// None or True for success, False for failure, or an errno as an int <= 0
// (a positive int is taken as -22).  An exception raised by the method is
// a failed transfer: it must not unwind through the FAT kit, whose volume
// state would be left half-updated.
int ql_vfs_blockdev_read(ql_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, uint8_t *buf);
int ql_vfs_blockdev_write(ql_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, const uint8_t *buf);
// Whether the device handled control request `op` (the BLOCKDEV_IOCTL_*
// numbers); its answer goes to *out_value.  A Python device answering None
// did not handle it; an exception or an answer that is not an int counts as
// unhandled too.
bool ql_vfs_blockdev_ioctl(ql_vfs_blockdev_t *bdev, uint32_t op, int32_t *out_value);
