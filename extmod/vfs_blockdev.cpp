#include "extmod/vfs_blockdev.h"

#include <errno.h>

// Native devices keep their C functions in the method slots as plain words.
namespace {

template <class Fun>
ql_obj_t native_slot(Fun fun) {
    return (ql_obj_t)fun;
}

template <class Fun>
Fun native_fun(ql_obj_t slot) {
    return (Fun)slot;
}

bool is_native(const ql_vfs_blockdev_t *bdev) { return (bdev->flags & BDEV_NATIVE) != 0; }

}  // namespace

void ql_vfs_blockdev_init_native(ql_vfs_blockdev_t *bdev, ql_obj_t device, ql_vfs_native_readblocks_t readblocks,
                                 ql_vfs_native_writeblocks_t writeblocks, ql_vfs_native_ioctl_t ioctl) {
    bdev->flags = (uint16_t)((bdev->flags & ~BDEV_NATIVE) | BDEV_NATIVE | BDEV_HAVE_IOCTL);
    bdev->block_size = 512;
    bdev->readblocks[0] = 0;
    bdev->readblocks[1] = device;
    bdev->readblocks[2] = native_slot(readblocks);
    bdev->writeblocks[0] = 0;
    bdev->writeblocks[1] = device;
    bdev->writeblocks[2] = writeblocks != nullptr ? native_slot(writeblocks) : 0;
    bdev->u.ioctl[0] = 0;
    bdev->u.ioctl[1] = device;
    bdev->u.ioctl[2] = native_slot(ioctl);
}

// Python block devices are driven by the VFS layer's adapter; until it is
// linked, only native devices can be used.
int ql_vfs_blockdev_read(ql_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, uint8_t *buf) {
    if (!is_native(bdev)) {
        return -ENODEV;
    }
    auto read = native_fun<ql_vfs_native_readblocks_t>(bdev->readblocks[2]);
    return read(buf, block, count) == 0 ? 0 : -EIO;
}

int ql_vfs_blockdev_write(ql_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, const uint8_t *buf) {
    if (!is_native(bdev)) {
        return -ENODEV;
    }
    if (bdev->writeblocks[2] == 0) {
        return -EROFS;
    }
    auto write = native_fun<ql_vfs_native_writeblocks_t>(bdev->writeblocks[2]);
    return write(buf, block, count) == 0 ? 0 : -EIO;
}

bool ql_vfs_blockdev_ioctl(ql_vfs_blockdev_t *bdev, uint32_t op, int32_t *out_value) {
    if (!is_native(bdev) || bdev->u.ioctl[2] == 0) {
        return false;
    }
    auto ioctl = native_fun<ql_vfs_native_ioctl_t>(bdev->u.ioctl[2]);
    return ioctl(op, out_value);
}
