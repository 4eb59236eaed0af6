/*
 * Routes block reads, writes and control requests to C functions or to the methods of a Python
 * object, chosen on each call by BDEV_NATIVE. One of the two init functions must have filled the
 * record first, since it sets that flag and the slot layout that goes with it. On the Python side,
 * call_protected turns an exception raised by the method into a plain false, and transfer_result
 * turns the method's answer into 0 or a negative errno. Control requests go to ioctl when the
 * device has one, otherwise to the older sync and count.
 */
#include "extmod/vfs_blockdev.h"

#include <errno.h>

#include "py/nlr.h"
#include "py/objarray.h"
#include "py/runtime.h"

// Native devices keep their C functions in the method slots as plain words.
namespace {

// The control requests of the old protocol's methods.
constexpr uint32_t BLOCKDEV_IOCTL_SYNC_OLD = 3;
constexpr uint32_t BLOCKDEV_IOCTL_COUNT_OLD = 4;

template <class Fun>
ql_obj_t native_slot(Fun fun) {
    return (ql_obj_t)fun;
}

// Undoes native_slot. Fun must be the type that was stored: the slot keeps only the address, and
// calling through another type is undefined.
template <class Fun>
Fun native_fun(ql_obj_t slot) {
    return (Fun)slot;
}

bool is_native(const ql_vfs_blockdev_t *bdev) { return (bdev->flags & BDEV_NATIVE) != 0; }

}  // namespace

void ql_vfs_blockdev_init_native(ql_vfs_blockdev_t *bdev, ql_obj_t device, ql_vfs_native_readblocks_t readblocks,
                                 ql_vfs_native_writeblocks_t writeblocks, ql_vfs_native_ioctl_t ioctl) {
    // The other flag bits, the write arbitration among them, survive.
    bdev->flags = (uint16_t)((bdev->flags & ~BDEV_NATIVE) | BDEV_NATIVE | BDEV_HAVE_IOCTL);
    bdev->block_size = 512;
    bdev->readblocks[0] = 0;
    bdev->readblocks[1] = device;
    bdev->readblocks[2] = native_slot(readblocks);
    bdev->writeblocks[0] = 0;
    bdev->writeblocks[1] = device;
    // A zero slot is how ql_vfs_blockdev_write recognises a device that cannot write and answers
    // -EROFS.
    bdev->writeblocks[2] = writeblocks != nullptr ? native_slot(writeblocks) : 0;
    bdev->u.ioctl[0] = 0;
    bdev->u.ioctl[1] = device;
    bdev->u.ioctl[2] = native_slot(ioctl);
}

void ql_vfs_blockdev_init(ql_vfs_blockdev_t *bdev, ql_obj_t device) {
    // Cleared before the lookups, so that a record used earlier as native does not keep these
    // bits.
    bdev->flags = (uint16_t)(bdev->flags & ~(BDEV_NATIVE | BDEV_HAVE_IOCTL));
    ql_load_method(device, QL_QSTR_readblocks, bdev->readblocks);
    ql_load_method_maybe(device, QL_QSTR_writeblocks, bdev->writeblocks);
    ql_load_method_maybe(device, QL_QSTR_ioctl, bdev->u.ioctl);
    if (bdev->u.ioctl[0] != QL_OBJ_VOID) {
        bdev->flags |= BDEV_HAVE_IOCTL;
    } else {
        // sync and count share memory with ioctl through the union, so they may be filled only now
        // that ioctl is known to be absent. BDEV_HAVE_IOCTL tells later calls which member is
        // valid.
        ql_load_method_maybe(device, QL_QSTR_sync, bdev->u.old.sync);
        ql_load_method(device, QL_QSTR_count, bdev->u.old.count);
    }
}

namespace {

// Calls the prepared method [method, self] with n_args arguments; false
// when it raised.
bool call_protected(const ql_obj_t *method, size_t n_args, const ql_obj_t *args, ql_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return false;
    }
    // Room for method, self and two arguments: n_args must not exceed 2.
    ql_obj_t call[4] = {method[0], method[1], QL_OBJ_VOID, QL_OBJ_VOID};
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    *result = ql_call_method_n_kw(n_args, 0, call);
    nlr_pop();
    return true;
}

int transfer_result(ql_obj_t result) {
    if (result == QL_CONST_NONE || result == QL_CONST_TRUE) {
        return 0;
    }
    if (result == QL_CONST_FALSE) {
        return -EIO;
    }
    ql_int_t value;
    if (ql_obj_is_small_int(result)) {
        value = ql_obj_small_int_value(result);
        // -5 passes through as -5, 0 is success and 3 becomes -EINVAL.
        return value <= 0 ? (int)value : -EINVAL;
    }
    return -EIO;
}

int python_transfer(const ql_obj_t *method, uint32_t block, uint32_t count, size_t block_size, void *buf) {
    ql_obj_t args[2] = {ql_obj_new_int_from_uint(block), QL_OBJ_VOID};
    ql_obj_t result = QL_OBJ_VOID;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return -EIO;  // no memory for the view
    }
    // The view covers the caller's buffer without copying it, so readblocks fills buf directly; 4
    // blocks of 512 bytes give a 2048-byte view.
    args[1] = ql_obj_new_bytearray_by_ref((size_t)count * block_size, buf);
    nlr_pop();
    if (!call_protected(method, 2, args, &result)) {
        return -EIO;
    }
    return transfer_result(result);
}

}  // namespace

int ql_vfs_blockdev_read(ql_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, uint8_t *buf) {
    if (!is_native(bdev)) {
        return python_transfer(bdev->readblocks, block, count, bdev->block_size, buf);
    }
    auto read = native_fun<ql_vfs_native_readblocks_t>(bdev->readblocks[2]);
    return read(buf, block, count) == 0 ? 0 : -EIO;
}

int ql_vfs_blockdev_write(ql_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, const uint8_t *buf) {
    if (!is_native(bdev)) {
        if (bdev->writeblocks[0] == QL_OBJ_VOID) {
            return -EROFS;
        }
        return python_transfer(bdev->writeblocks, block, count, bdev->block_size, const_cast<uint8_t *>(buf));
    }
    if (bdev->writeblocks[2] == 0) {
        return -EROFS;
    }
    auto write = native_fun<ql_vfs_native_writeblocks_t>(bdev->writeblocks[2]);
    return write(buf, block, count) == 0 ? 0 : -EIO;
}

bool ql_vfs_blockdev_ioctl(ql_vfs_blockdev_t *bdev, uint32_t op, int32_t *out_value) {
    if (is_native(bdev)) {
        if (bdev->u.ioctl[2] == 0) {
            return false;
        }
        auto ioctl = native_fun<ql_vfs_native_ioctl_t>(bdev->u.ioctl[2]);
        return ioctl(op, out_value);
    }
    // Old-protocol requests other than 3 and 4 keep this None and end as unhandled.
    ql_obj_t result = QL_CONST_NONE;
    if (bdev->flags & BDEV_HAVE_IOCTL) {
        ql_obj_t args[2] = {ql_obj_new_small_int((ql_int_t)op), ql_obj_new_small_int(0)};
        if (!call_protected(bdev->u.ioctl, 2, args, &result)) {
            return false;
        }
    } else if (op == BLOCKDEV_IOCTL_SYNC_OLD) {
        if (bdev->u.old.sync[0] != QL_OBJ_VOID && !call_protected(bdev->u.old.sync, 0, nullptr, &result)) {
            return false;
        }
        // Replaces whatever sync returned, since a None would read as unhandled below; a device
        // without sync also answers 0.
        result = ql_obj_new_small_int(0);
    } else if (op == BLOCKDEV_IOCTL_COUNT_OLD) {
        if (!call_protected(bdev->u.old.count, 0, nullptr, &result)) {
            return false;
        }
    }
    if (result == QL_CONST_NONE) {
        return false;
    }
    ql_int_t value;
    if (!ql_obj_get_int_maybe(result, &value)) {
        return false;
    }
    *out_value = (int32_t)value;
    return true;
}
