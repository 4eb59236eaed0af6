// The built-in open(): the file's mount opens it.
#include <string.h>

#include "extmod/vfs.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Finds the mount that holds the path and calls its open method with the path as seen from inside
// that mount. The mode defaults to "r" and is passed on unchecked, so judging it is left to the
// mount.
ql_obj_t ql_vfs_open(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed[] = {
        {QL_QSTR_file, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
        {QL_QSTR_mode, QL_ARG_OBJ, {.u_rom_obj = ql_obj_new_qstr(QL_QSTR_r)}},
    };
    ql_arg_val_t vals[2];
    ql_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    const char *path = ql_vfs_path_str(vals[0].u_obj);
    const char *path_out;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &path_out);
    ql_obj_t call_args[2] = {ql_obj_new_str(path_out, strlen(path_out)), vals[1].u_obj};
    return ql_vfs_proxy_call(vfs, QL_QSTR_open, 2, call_args);
}
