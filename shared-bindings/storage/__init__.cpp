/*
 * Unpacks and checks Python arguments for mounting, unmounting, remounting, looking up and erasing
 * file systems, then hands plain C values to the common_hal_storage functions. Each binding
 * validates its arguments before that call, so a wrong type raises before any mount changes. Paths
 * pass through one helper that insists on str. The bindings keep no state of their own. Requests
 * to change the USB drive do not reach that layer and always raise RuntimeError.
 */
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// The type check comes first and names the offending argument in its error, so ql_vfs_path_str is
// only handed a str here.
const char *path_arg(ql_obj_t path, qstr name) { return ql_vfs_path_str(ql_arg_validate_type(path, &ql_type_str, name)); }

ql_obj_t storage_mount(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed[] = {
        {QL_QSTR_filesystem, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
        {QL_QSTR_mount_path, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
        {QL_QSTR_readonly, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t vals[3];
    ql_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    // Only a VfsFat object can be mounted through this binding; an object of another type is
    // refused even if it offers the same methods.
    ql_obj_t fs = ql_arg_validate_type(vals[0].u_obj, &ql_type_vfs_fat, QL_QSTR_filesystem);
    common_hal_storage_mount(fs, path_arg(vals[1].u_obj, QL_QSTR_mount_path), vals[2].u_bool);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

ql_obj_t storage_umount(ql_obj_t mount) {
    // A str is taken as a mount path and anything else as the mounted file-system object itself,
    // so both umount("/sd") and umount(vfs) work. The object is passed on without a type check
    // here.
    if (ql_obj_is_str(mount)) {
        common_hal_storage_umount_path(ql_vfs_path_str(mount));
    } else {
        common_hal_storage_umount_object(mount);
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

// Here readonly may be given by position, as in remount("/", True), whereas mount accepts it by
// keyword only. Leaving it out asks for a writable mount.
ql_obj_t storage_remount(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed[] = {
        {QL_QSTR_mount_path, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
        {QL_QSTR_readonly, QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_disable_concurrent_write_protection, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t vals[3];
    ql_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    common_hal_storage_remount(path_arg(vals[0].u_obj, QL_QSTR_mount_path), vals[1].u_bool, vals[2].u_bool);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

ql_obj_t storage_getmount(ql_obj_t mount_path) {
    return common_hal_storage_getmount(path_arg(mount_path, QL_QSTR_mount_path));
}
QL_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

ql_obj_t storage_erase_filesystem(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed[] = {
        {QL_QSTR_extended, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t vals[1];
    ql_arg_parse_all(n_args, args, kw_args, 1, allowed, vals);
    // The default None counts as false, as does an explicit False. Any true value is refused with
    // the message "extended=True" before anything is erased.
    if (ql_obj_is_true(vals[0].u_obj)) {
        ql_raise_NotImplementedError_varg(QL_ERROR_TEXT("%q=%q"), (qstr)QL_QSTR_extended, (qstr)QL_QSTR_True);
    }
    // Declared as not returning, which is why no return statement follows although the function
    // has a result type.
    common_hal_storage_erase_filesystem(false);
}
QL_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// The USB drive is always presented on this board.
ql_obj_t storage_change_usb_drive() { ql_raise_RuntimeError(QL_ERROR_TEXT("Cannot change USB devices now")); }
QL_DEFINE_CONST_FUN_OBJ_0(storage_change_usb_drive_obj, storage_change_usb_drive);

// The three USB drive names point at one shared function object that takes no arguments and
// raises, so programs find the names but cannot change the drive.
const ql_rom_map_elem_t storage_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_storage)},
    {ql_obj_new_qstr(QL_QSTR_mount), QL_OBJ_FROM_PTR(&storage_mount_obj)},
    {ql_obj_new_qstr(QL_QSTR_umount), QL_OBJ_FROM_PTR(&storage_umount_obj)},
    {ql_obj_new_qstr(QL_QSTR_remount), QL_OBJ_FROM_PTR(&storage_remount_obj)},
    {ql_obj_new_qstr(QL_QSTR_getmount), QL_OBJ_FROM_PTR(&storage_getmount_obj)},
    {ql_obj_new_qstr(QL_QSTR_erase_filesystem), QL_OBJ_FROM_PTR(&storage_erase_filesystem_obj)},
    {ql_obj_new_qstr(QL_QSTR_disable_usb_drive), QL_OBJ_FROM_PTR(&storage_change_usb_drive_obj)},
    {ql_obj_new_qstr(QL_QSTR_enable_usb_drive), QL_OBJ_FROM_PTR(&storage_change_usb_drive_obj)},
    {ql_obj_new_qstr(QL_QSTR_unsafe_disable_usb_drive), QL_OBJ_FROM_PTR(&storage_change_usb_drive_obj)},
    {ql_obj_new_qstr(QL_QSTR_VfsFat), QL_OBJ_FROM_PTR(&ql_type_vfs_fat)},
};

}  // namespace

QL_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);
