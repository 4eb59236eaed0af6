/*
 * Resolves a path to one entry of a linked mount table and forwards method calls to the object in
 * that entry. The table is searched from its head and the first match wins, so insertion order
 * decides which mount hides another. Lookup can also return two marker values that are not real
 * addresses, and callers must test for them before reading any field. The table head and the
 * current mount are interpreter state shared by all these functions, and removing an entry has to
 * keep both consistent.
 */
#include "extmod/vfs.h"

#include <string.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

constexpr int EPERM_ = 1;
constexpr int ENODEV_ = 19;
constexpr int EINVAL_ = 22;

}  // namespace

// Nothing is copied here, so the result is good only as long as the data of the path object.
const char *ql_vfs_path_str(ql_obj_t path) {
    size_t len;
    const char *text;
    if (ql_obj_is_str(path) || ql_obj_is_exact_type(path, &ql_type_bytes)) {
        text = (const char *)ql_obj_str_get_data(path, &len);
    } else {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                (qstr)ql_obj_get_type(path)->name, (qstr)QL_QSTR_str);
    }
    // Later code measures the path with strlen(), which would cut "a\0b" down to "a".
    if (memchr(text, '\0', len) != nullptr) {
        ql_raise_ValueError(QL_ERROR_TEXT("embedded null character"));
    }
    // Strings and bytes keep a NUL after their data.
    return text;
}

ql_vfs_mount_t *ql_vfs_lookup_path(const char *path, const char **path_out) {
    ql_vfs_mount_t *cur = QL_STATE_VM(vfs_cur);
    if (*path != '/' && cur != QL_VFS_ROOT) {
        *path_out = path;
        return cur;
    }
    // "//x" names "/x".
    const char *rest = path;
    while (*rest == '/') {
        rest++;
    }
    // "/" and "//" end here, and so does "" when the virtual root is current.
    if (*rest == '\0') {
        *path_out = path;
        return QL_VFS_ROOT;
    }
    // rest is the path without its leading "/"; mount paths keep theirs.
    size_t rest_len = strlen(rest);
    for (ql_vfs_mount_t *vfs = QL_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // A length of 1 means the mount at "/", which takes every path, so entries behind it are
        // never reached. For "//x", rest - 1 points at "/x".
        if (vfs->len == 1) {
            // A relative path (with the virtual root current) has no "/" to
            // keep: the volume resolves it against its own directory.
            *path_out = rest == path ? path : rest - 1;
            return vfs;
        }
        // For a mount at "/sd" this is 2: "/sd/a.txt" matches and leaves "/a.txt", while "/sdx"
        // has the same first two letters but is passed over because 'x' follows them.
        size_t name_len = vfs->len - 1;
        if (rest_len >= name_len && memcmp(rest, vfs->str + 1, name_len) == 0) {
            if (rest[name_len] == '/') {
                *path_out = rest + name_len;
                return vfs;
            }
            if (rest[name_len] == '\0') {
                *path_out = "/";
                return vfs;
            }
        }
    }
    return QL_VFS_NONE;
}

ql_obj_t ql_vfs_proxy_call(ql_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ql_obj_t *args) {
    if (vfs == QL_VFS_NONE) {
        ql_raise_OSError(ENODEV_);
    }
    if (vfs == QL_VFS_ROOT) {
        ql_raise_OSError(EPERM_);
    }
    // Two slots for the method and its self, then the arguments, so n_args must not exceed 4.
    ql_obj_t meth[2 + 4];
    ql_load_method(vfs->obj, meth_name, meth);
    for (size_t i = 0; i < n_args; i++) {
        meth[2 + i] = args[i];
    }
    return ql_call_method_n_kw(n_args, 0, meth);
}

// Links the caller's own entry, which must stay alive while it is in the table. Duplicate paths
// are not checked: the newer entry hides the older one until it is unmounted.
void ql_vfs_mount_insert(ql_vfs_mount_t *vfs) {
    vfs->next = QL_STATE_VM(vfs_mount_table);
    QL_STATE_VM(vfs_mount_table) = vfs;
}

// Takes the entry out of the table and calls its object's umount().
static void unmount_entry(ql_vfs_mount_t **link) {
    // link is the address of the pointer leading to the entry, either the table head or the
    // previous next field, so one store unlinks it in both cases.
    ql_vfs_mount_t *vfs = *link;
    *link = vfs->next;
    // Otherwise relative paths would still be sent to the removed entry.
    if (QL_STATE_VM(vfs_cur) == vfs) {
        QL_STATE_VM(vfs_cur) = QL_VFS_ROOT;
    }
    ql_obj_t meth[2];
    ql_load_method(vfs->obj, QL_QSTR_umount, meth);
    ql_call_method_n_kw(0, 0, meth);
}

static void unmount_protected(ql_vfs_mount_t **link) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        unmount_entry(link);
        nlr_pop();
    }
}

void ql_vfs_umount(ql_obj_t mount_in) {
    bool by_path = ql_obj_is_str(mount_in);
    size_t len = 0;
    const char *path = by_path ? (const char *)ql_obj_str_get_data(mount_in, &len) : nullptr;
    for (ql_vfs_mount_t **link = &QL_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        ql_vfs_mount_t *vfs = *link;
        // Objects are matched by identity. Comparing lengths first keeps "/sd" from matching
        // "/sd2".
        bool match = by_path ? (vfs->len == len && memcmp(vfs->str, path, len) == 0) : vfs->obj == mount_in;
        if (match) {
            unmount_entry(link);
            return;
        }
    }
    ql_raise_OSError(EINVAL_);
}

void ql_vfs_start_run(void) {
    QL_STATE_VM(cwd_path) = QL_OBJ_VOID;
    const char *inside;
    // Looking up "/" itself would return QL_VFS_ROOT without searching the table, so a name below
    // it is used. A mount at "/x" would also match, which the length test below rules out.
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path("/x", &inside);
    // QL_VFS_NONE must not become current, since lookup hands vfs_cur back unchecked for relative
    // paths.
    QL_STATE_VM(vfs_cur) = vfs == QL_VFS_NONE ? QL_VFS_ROOT : vfs;
    if (vfs == QL_VFS_NONE || vfs->len != 1) {
        return;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t root = ql_obj_new_str("/", 1);
        ql_vfs_proxy_call(vfs, QL_QSTR_chdir, 1, &root);
        nlr_pop();
    }
}

void ql_vfs_end_run(void) {
    // An umount() that raises cannot stop the run from ending: the entry is
    // unlinked before its method runs.
    for (;;) {
        // Each pass starts again from the head, so changes an umount() method makes to the table
        // cannot leave link stale.
        ql_vfs_mount_t **link = &QL_STATE_VM(vfs_mount_table);
        while (*link != nullptr && !gc_ptr_on_heap(*link)) {
            link = &(*link)->next;
        }
        if (*link == nullptr) {
            break;
        }
        unmount_protected(link);
    }
    QL_STATE_VM(cwd_path) = QL_OBJ_VOID;
    ql_vfs_mount_t *last = QL_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    // With an empty table last is null, which is the same value as QL_VFS_ROOT.
    QL_STATE_VM(vfs_cur) = last;
}

