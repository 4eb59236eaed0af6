/*
 * Keeps volumes in the interpreter's mount table and recreates the filesystem before a reset. Each
 * path is made absolute before use, since table entries are matched on their whole text.
 * Unmounting by path and getmount need the exact mount path, while mounting and remounting go
 * through ql_vfs_lookup_path, which can answer with QL_VFS_NONE or QL_VFS_ROOT instead of an
 * entry. Mounting links its entry last, so an error raised earlier leaves the table as it was.
 */
#include "shared-bindings/storage/__init__.h"

#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr int EPERM_ = 1;
constexpr int EINVAL_ = 22;
constexpr ql_int_t MODE_DIR = 0x4000;

// The entry whose path is exactly path, or null.
ql_vfs_mount_t *mount_at(const char *path) {
    size_t len = strlen(path);
    for (ql_vfs_mount_t *vfs = QL_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == len && memcmp(vfs->str, path, len) == 0) {
            return vfs;
        }
    }
    return nullptr;
}

// A stat that raises lands in the nonzero branch of nlr_push and counts as no directory, so the
// caller can raise its own error. The handler must be popped before the normal return, or it would
// outlive its stack frame.
bool is_directory(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return false;
    }
    ql_obj_t st = common_hal_os_stat(path);
    bool dir = (ql_obj_get_int(ql_obj_subscr(st, ql_obj_new_small_int(0), QL_OBJ_SIGNAL)) & MODE_DIR) != 0;
    nlr_pop();
    return dir;
}

}  // namespace

void common_hal_storage_mount(ql_obj_t vfs_obj, const char *mount_path, bool readonly) {
    const char *path = common_hal_os_path_abspath(mount_path);
    size_t len = strlen(path);
    ql_vfs_mount_t *entry = m_new_obj(ql_vfs_mount_t);
    char *text = m_new(char, len + 1);
    memcpy(text, path, len + 1);
    *entry = {text, len, vfs_obj, nullptr};

    bool is_root = strcmp(path, "/") == 0;
    if (!is_root && !is_directory(path)) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("Mount point directory missing"));
    }
    const char *inside;
    ql_vfs_mount_t *existing = ql_vfs_lookup_path(path, &inside);
    // A volume that already covers the path blocks the mount, except that one whose path has
    // length 1, the root, may hold further mount points such as /sd.
    if (existing != QL_VFS_NONE && existing != QL_VFS_ROOT && (is_root || existing->len != 1)) {
        ql_raise_OSError(EPERM_);
    }
    // QL_VFS_ROOT alone does not tell whether a volume is mounted at "/", so the table is searched
    // as well.
    if (is_root && existing == QL_VFS_ROOT && mount_at("/") != nullptr) {
        ql_raise_OSError(EPERM_);
    }
    ql_obj_t meth[4];
    ql_load_method(vfs_obj, QL_QSTR_mount, meth);
    meth[2] = ql_obj_new_bool(readonly);
    meth[3] = QL_CONST_FALSE;
    ql_call_method_n_kw(2, 0, meth);

    fs_user_mount_t *fs = ql_vfs_fat_from_obj(vfs_obj);
    // The flag passes uninverted: a volume mounted read-only here is the one that USB may write.
    filesystem_set_writable_by_usb(fs, readonly);
    filesystem_set_concurrent_write_protection(fs, true);
    ql_vfs_mount_insert(entry);
}

void common_hal_storage_umount_path(const char *mount_path) {
    const char *path = common_hal_os_path_abspath(mount_path);
    ql_vfs_mount_t *entry = mount_at(path);
    if (entry == nullptr) {
        ql_raise_OSError(EINVAL_);
    }
    ql_vfs_umount(entry->obj);
}

void common_hal_storage_umount_object(ql_obj_t vfs_obj) { ql_vfs_umount(vfs_obj); }

void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection) {
    const char *path = common_hal_os_path_abspath(mount_path);
    const char *inside;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &inside);
    // QL_VFS_ROOT is a marker, not an entry to read; the volume at "/" takes its place, and null
    // leads to EINVAL below.
    if (vfs == QL_VFS_ROOT) {
        vfs = mount_at("/");
    } else if (vfs != QL_VFS_NONE && strcmp(inside, "/") != 0) {
        vfs = nullptr;  // inside a volume, not its mount point
    }
    if (vfs == nullptr || vfs == QL_VFS_NONE || !ql_obj_is_exact_type(vfs->obj, &ql_type_vfs_fat)) {
        ql_raise_OSError(EINVAL_);
    }
    fs_user_mount_t *fs = (fs_user_mount_t *)QL_OBJ_TO_PTR(vfs->obj);
    filesystem_set_writable_by_usb(fs, readonly);
    filesystem_set_concurrent_write_protection(fs, !disable_concurrent_write_protection);
    blockdev_unlock(fs);
}

ql_obj_t common_hal_storage_getmount(const char *mount_path) {
    ql_vfs_mount_t *entry = mount_at(common_hal_os_path_abspath(mount_path));
    if (entry == nullptr) {
        ql_raise_OSError(EINVAL_);
    }
    return entry->obj;
}

void common_hal_storage_erase_filesystem(bool extended) {
    (void)extended;
    // Nothing to disconnect on this board: its USB drive stays presented.
    ql_hal_delay_ms(1000);
    filesystem_init(false, true);
    safe_mode_on_next_reset(SAFE_MODE_NONE);
    reset_cpu();
}
