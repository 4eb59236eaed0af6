// What a path names, for import and the run cycle's search for programs.
#include <string.h>

#include "extmod/vfs.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Tells whether a path names a directory, a file or nothing. ql_vfs_import_stat finds the mount
// and asks it directly when its type has the VFS protocol; otherwise ql_vfs_stat_by_call calls the
// mount object's stat method.
constexpr ql_int_t MODE_DIR = 0x4000;

}  // namespace

ql_import_stat_t ql_vfs_stat_by_call(ql_obj_t fs, const char *path) {
    nlr_buf_t nlr;
    // An exception raised before nlr_pop, by stat or by unpacking its result, lands here and reads
    // as no such path.
    if (nlr_push(&nlr) != 0) {
        return QL_IMPORT_STAT_NO_EXIST;
    }
    ql_obj_t meth[3];
    ql_load_method(fs, QL_QSTR_stat, meth);
    meth[2] = ql_obj_new_str(path, strlen(path));
    ql_obj_t st = ql_call_method_n_kw(1, 0, meth);
    ql_obj_t mode = ql_obj_subscr(st, ql_obj_new_small_int(0), QL_OBJ_SIGNAL);
    ql_int_t bits = ql_obj_get_int(mode);
    nlr_pop();
    return (bits & MODE_DIR) ? QL_IMPORT_STAT_DIR : QL_IMPORT_STAT_FILE;
}

ql_import_stat_t ql_vfs_import_stat(const char *path) {
    const char *path_out;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &path_out);
    if (vfs == QL_VFS_NONE || vfs == QL_VFS_ROOT) {
        return QL_IMPORT_STAT_NO_EXIST;
    }
    const ql_obj_type_t *type = ql_obj_get_type(vfs->obj);
    if (QL_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        const ql_vfs_proto_t *proto = (const ql_vfs_proto_t *)QL_OBJ_TYPE_GET_SLOT(type, protocol);
        // The slot may hold another protocol, so its name is checked before import_stat is used.
        if (proto->name == QL_QSTR_protocol_vfs) {
            return proto->import_stat(QL_OBJ_TO_PTR(vfs->obj), path_out);
        }
    }
    return ql_vfs_stat_by_call(vfs->obj, path_out);
}
