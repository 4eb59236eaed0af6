/*
 * Gives scripts the os module. Most functions are thin: they check that a path is a str, pass it
 * on as a C string to a common_hal_os function, and return its result or None. A few do their work
 * here: uname answers from constants in flash, sync walks the table of mounted volumes, and
 * urandom fills a buffer and turns it into bytes. The globals table at the end binds them all to
 * their script names.
 */
#include "shared-bindings/os/__init__.h"

#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "ferrule_port.h"
#include "py/print.h"

// A str in flash.
#define CONST_STR(text) {{&ql_type_str}, 0, sizeof(text) - 1, (const byte *)(text)}

namespace {

// Raises for anything that is not a str, including bytes. The error names the argument path
// whichever function was called, so rename reports either of its two arguments that way.
const char *path_arg(ql_obj_t path) { return ql_vfs_path_str(ql_arg_validate_type(path, &ql_type_str, QL_QSTR_path)); }

// ---- uname --------------------------------------------------------------------------------------

constexpr qstr UNAME_FIELDS[] = {QL_QSTR_sysname, QL_QSTR_nodename, QL_QSTR_release, QL_QSTR_version,
                                 QL_QSTR_machine};

// A constant tuple whose items are also read by field name.
void uname_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_VOID) {
        return;  // stores and deletes fail
    }
    // UNAME_FIELDS and the tuple run in parallel, so a field's index in one is its index in the
    // other: release is entry 2 and gives items[2]. An unknown name leaves dest[0] void, which
    // means no such attribute.
    for (size_t i = 0; i < sizeof UNAME_FIELDS / sizeof UNAME_FIELDS[0]; i++) {
        if (UNAME_FIELDS[i] == attr) {
            size_t len;
            ql_obj_t *items;
            ql_obj_tuple_get(self, &len, &items);
            dest[0] = items[i];
            return;
        }
    }
}

// Prints the tuple with its field names, in the form (sysname='...', nodename='...', and so on).
void uname_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)kind;
    size_t len;
    ql_obj_t *items;
    ql_obj_tuple_get(self, &len, &items);
    ql_print_str(print, "(");
    // The bound is the tuple's length but the index also goes into UNAME_FIELDS, so an object of
    // this type must not hold more than five items.
    for (size_t i = 0; i < len; i++) {
        ql_printf(print, i == 0 ? "%q=" : ", %q=", UNAME_FIELDS[i]);
        ql_obj_print_helper(print, items[i], PRINT_REPR);
    }
    ql_print_str(print, ")");
}

}  // namespace

// Length, comparison, indexing and iteration are the plain tuple's own functions, so a uname
// result works wherever a tuple does; only printing and access by name are special. The tuple
// functions depend on the instance having the tuple layout.
QL_DEFINE_CONST_OBJ_TYPE(os_uname_info_type, QL_QSTR_uname_result, QL_TYPE_FLAG_EQ_OTHER_TYPES, print, uname_print,
                         unary_op, ql_obj_tuple_unary_op, binary_op, ql_obj_tuple_binary_op, attr, uname_attr,
                         subscr, ql_obj_tuple_subscr, iter, ql_obj_tuple_getiter, parent, &ql_type_tuple);

namespace {

const ql_obj_str_t uname_sysname = CONST_STR(FERRULE_CHIP_NAME);
const ql_obj_str_t uname_release = CONST_STR(FERRULE_VERSION);
// Adjacent literals are joined at compile time and CONST_STR takes their length with sizeof, so
// these macros must expand to string literals, not to pointers.
const ql_obj_str_t uname_version = CONST_STR(FERRULE_VERSION " on " FERRULE_BUILD_DATE);
const ql_obj_str_t uname_machine = CONST_STR(FERRULE_BOARD_NAME " with " FERRULE_CHIP_NAME);

// Items follow the order of UNAME_FIELDS, and adding a field means changing both along with the
// count. The sysname string fills the first two places, so nodename equals sysname.
const ql_rom_obj_tuple_t<5> os_uname_info = {
    {&os_uname_info_type},
    5,
    {QL_OBJ_FROM_PTR(&uname_sysname), QL_OBJ_FROM_PTR(&uname_sysname), QL_OBJ_FROM_PTR(&uname_release),
     QL_OBJ_FROM_PTR(&uname_version), QL_OBJ_FROM_PTR(&uname_machine)}};

// Each call returns the same constant object, so nothing is allocated.
ql_obj_t os_uname() { return QL_OBJ_FROM_PTR(&os_uname_info); }
QL_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// ---- paths -------------------------------------------------------------------------------------

ql_obj_t os_chdir(ql_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

ql_obj_t os_getcwd() { return common_hal_os_getcwd(); }
QL_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// default carries no keyword-only flag, so it can be given by position or by name. It may be any
// object, and None stands in when it is left out.
ql_obj_t os_getenv(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed[] = {
        {QL_QSTR_key, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
        {QL_QSTR_default, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t vals[2];
    ql_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    // The key gets the same check and conversion as a path, but under its own name, so that a
    // wrong type is reported as key.
    const char *key = ql_vfs_path_str(ql_arg_validate_type(vals[0].u_obj, &ql_type_str, QL_QSTR_key));
    return common_hal_os_getenv(key, vals[1].u_obj);
}
QL_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

ql_obj_t os_listdir(size_t n_args, const ql_obj_t *args) {
    // The function object admits zero or one argument, so anything but 1 here means none was
    // given, and the current directory is listed.
    const char *path = n_args == 1 ? path_arg(args[0]) : ql_obj_str_get_str(common_hal_os_getcwd());
    return common_hal_os_listdir(path);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

ql_obj_t os_mkdir(ql_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

// The globals table binds this same function as both remove and unlink, so a change here affects
// both names.
ql_obj_t os_remove(ql_obj_t path) {
    common_hal_os_remove(path_arg(path));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

ql_obj_t os_rename(ql_obj_t old_path, ql_obj_t new_path) {
    // Both paths are checked before the rename starts. C++ leaves the order of the two checks
    // open, so when both are wrong it is not settled which one raises.
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

ql_obj_t os_rmdir(ql_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

ql_obj_t os_stat(ql_obj_t path) { return common_hal_os_stat(path_arg(path)); }
QL_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

ql_obj_t os_statvfs(ql_obj_t path) { return common_hal_os_statvfs(path_arg(path)); }
QL_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

ql_obj_t os_utime(ql_obj_t path, ql_obj_t times) {
    // Only the path is checked here; times is passed on as the object the script gave.
    common_hal_os_utime(path_arg(path), times);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

// Each mounted volume's block device writes back what it caches.
ql_obj_t os_sync() {
    for (ql_vfs_mount_t *vfs = QL_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // The exact type test is what makes the cast below valid, because another filesystem's
        // object need not be laid out as fs_user_mount_t. Such mounts are skipped, and an empty
        // table simply gives None.
        if (ql_obj_is_exact_type(vfs->obj, &ql_type_vfs_fat)) {
            fs_user_mount_t *fs = (fs_user_mount_t *)QL_OBJ_TO_PTR(vfs->obj);
            fs->fatfs.ops->ioctl(fs, FAT_IOCTL_SYNC, nullptr);
        }
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

ql_obj_t os_urandom(ql_obj_t size_in) {
    // A negative size raises before it can be cast to a huge unsigned length. Zero is allowed and
    // gives empty bytes.
    ql_int_t size = ql_arg_validate_int_min(ql_obj_get_int(size_in), 0, QL_QSTR_size);
    vstr_t bytes;
    vstr_init_len(&bytes, (size_t)size);
    if (!common_hal_os_urandom((uint8_t *)bytes.buf, (ql_uint_t)size)) {
        // The raise does not come back, so the buffer must be released first or it would be left
        // behind.
        vstr_clear(&bytes);
        ql_raise_NotImplementedError(QL_ERROR_TEXT("No hardware random available"));
    }
    return ql_obj_new_bytes_from_vstr(&bytes);
}
QL_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

const ql_obj_str_t os_sep = CONST_STR("/");

const ql_rom_map_elem_t os_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_os)},
    {ql_obj_new_qstr(QL_QSTR_uname), QL_OBJ_FROM_PTR(&os_uname_obj)},
    {ql_obj_new_qstr(QL_QSTR_chdir), QL_OBJ_FROM_PTR(&os_chdir_obj)},
    {ql_obj_new_qstr(QL_QSTR_getcwd), QL_OBJ_FROM_PTR(&os_getcwd_obj)},
    {ql_obj_new_qstr(QL_QSTR_getenv), QL_OBJ_FROM_PTR(&os_getenv_obj)},
    {ql_obj_new_qstr(QL_QSTR_listdir), QL_OBJ_FROM_PTR(&os_listdir_obj)},
    {ql_obj_new_qstr(QL_QSTR_mkdir), QL_OBJ_FROM_PTR(&os_mkdir_obj)},
    {ql_obj_new_qstr(QL_QSTR_remove), QL_OBJ_FROM_PTR(&os_remove_obj)},
    {ql_obj_new_qstr(QL_QSTR_rename), QL_OBJ_FROM_PTR(&os_rename_obj)},
    {ql_obj_new_qstr(QL_QSTR_rmdir), QL_OBJ_FROM_PTR(&os_rmdir_obj)},
    {ql_obj_new_qstr(QL_QSTR_stat), QL_OBJ_FROM_PTR(&os_stat_obj)},
    {ql_obj_new_qstr(QL_QSTR_statvfs), QL_OBJ_FROM_PTR(&os_statvfs_obj)},
    {ql_obj_new_qstr(QL_QSTR_unlink), QL_OBJ_FROM_PTR(&os_remove_obj)},
    {ql_obj_new_qstr(QL_QSTR_utime), QL_OBJ_FROM_PTR(&os_utime_obj)},
    {ql_obj_new_qstr(QL_QSTR_sync), QL_OBJ_FROM_PTR(&os_sync_obj)},
    {ql_obj_new_qstr(QL_QSTR_urandom), QL_OBJ_FROM_PTR(&os_urandom_obj)},
    {ql_obj_new_qstr(QL_QSTR_sep), QL_OBJ_FROM_PTR(&os_sep)},
};

}  // namespace

QL_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);
