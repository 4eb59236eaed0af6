// The os operations over the virtual file system: each resolves its path
// to a mount and calls the mounted object's method of the same name.
#include "shared-bindings/os/__init__.h"

#include <string.h>

#include <zephyr/random/random.h>

#include "extmod/vfs.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/settings.h"

namespace {

constexpr int EPERM_ = 1;
constexpr int EEXIST_ = 17;
constexpr int ENODEV_ = 19;

ql_obj_t str_of(const char *text) { return ql_obj_new_str(text, strlen(text)); }

// cwd_path is void until a directory has been stored, and that reads as the root, so callers need
// no void check.
const char *cwd_text() {
    ql_obj_t cwd = QL_STATE_VM(cwd_path);
    return cwd == QL_OBJ_VOID ? "/" : ql_obj_str_get_str(cwd);
}

// Whether path holds a ".." component.
bool has_parent_component(const char *path) {
    // Stepping on by one character is enough to find the next match, because every match starts
    // with its own slash.
    for (const char *p = strstr(path, "/.."); p != nullptr; p = strstr(p + 1, "/..")) {
        // The character after the dots decides: "/a/.." and "/../b" count, while "/..b" is an
        // ordinary name.
        if (p[3] == '/' || p[3] == '\0') {
            return true;
        }
    }
    return false;
}

// Drops "." components and lets ".." remove the one before, never going
// above the root; in place (the result is never longer).
void normalise(char *path) {
    char *out = path;  // the result so far, without a trailing "/"
    const char *in = path;
    while (*in != '\0') {
        while (*in == '/') {
            in++;
        }
        const char *end = strchr(in, '/');
        size_t len = end != nullptr ? (size_t)(end - in) : strlen(in);
        if (len == 0 || (len == 1 && in[0] == '.')) {
            // nothing
        } else if (len == 2 && in[0] == '.' && in[1] == '.') {
            // The bound is tested before the decrement, so a surplus ".." at the root removes
            // nothing. With "/a/b" collected so far, out steps back over b and stops on its slash,
            // leaving "/a".
            while (out > path && *--out != '/') {
            }
        } else {
            *out++ = '/';
            // Source and target lie in the same buffer and may overlap, so memcpy would not do
            // here.
            memmove(out, in, len);
            out += len;
        }
        in += len;
    }
    // Every component cancelled out, as in "/a/..", and the root still needs its slash.
    if (out == path) {
        *out++ = '/';
    }
    *out = '\0';
}

// The lookups of the functions below.  For a real mount path_out is the
// path under the mount; otherwise it is left null.
ql_vfs_mount_t *lookup_path(const char *path, ql_obj_t *path_out, bool strip_slash) {
    const char *inside;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &inside);
    *path_out = QL_OBJ_VOID;
    // The two special results are markers, not mounts, so they have no inner path and path_out
    // stays void for them.
    if (vfs != QL_VFS_NONE && vfs != QL_VFS_ROOT) {
        size_t len = strlen(inside);
        // Stopping at length 1 keeps a plain "/" intact, while "/lib/" becomes "/lib".
        while (strip_slash && len > 1 && inside[len - 1] == '/') {
            len--;
        }
        *path_out = ql_obj_new_str(inside, len);
    }
    return vfs;
}

// For operations on directories: "lib/" and "lib" reach the mounted object as the same name.
ql_vfs_mount_t *lookup_dir_path(const char *path, ql_obj_t *path_out) {
    return lookup_path(common_hal_os_path_abspath(path), path_out, true);
}

// Strips no trailing slash itself, so the mounted object can still tell "name/" from "name".
ql_vfs_mount_t *lookup_plain_path(const char *path, ql_obj_t *path_out) {
    return lookup_path(common_hal_os_path_abspath(path), path_out, false);
}

// The mount at exactly "/", or null.
ql_vfs_mount_t *root_mount() {
    // len is the length of the mount path, so 1 singles out "/".
    for (ql_vfs_mount_t *vfs = QL_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

ql_obj_t call1(ql_vfs_mount_t *vfs, qstr meth, ql_obj_t arg) { return ql_vfs_proxy_call(vfs, meth, 1, &arg); }

// Builds the ten-item result that stat and statvfs return when no mounted object can answer; just
// the first and last items can differ from zero.
ql_obj_t zero_tuple(ql_int_t first, ql_int_t last) {
    ql_obj_t items[10];
    for (ql_obj_t &item : items) {
        item = ql_obj_new_small_int(0);
    }
    items[0] = ql_obj_new_small_int(first);
    items[9] = ql_obj_new_small_int(last);
    return ql_obj_new_tuple(10, items);
}

}  // namespace

// An absolute path comes back as the caller's own pointer, with any ".." left in it. A relative
// one is joined to the current directory in a new heap buffer.
const char *common_hal_os_path_abspath(const char *path) {
    if (path[0] == '/') {
        return path;
    }
    const char *cwd = cwd_text();
    size_t cwd_len = strlen(cwd);
    // slash doubles as the number 0 or 1 in the length. "/lib" with "a.py" needs 4 + 1 + 4
    // characters plus the terminator, while a directory of "/" already ends in its slash.
    bool slash = cwd_len == 0 || cwd[cwd_len - 1] != '/';
    size_t len = cwd_len + slash + strlen(path);
    char *full = m_new(char, len + 1);
    memcpy(full, cwd, cwd_len);
    if (slash) {
        full[cwd_len] = '/';
    }
    strcpy(full + cwd_len + slash, path);
    // Only a path with ".." is rewritten; others keep their components as joined.
    if (has_parent_component(full)) {
        normalise(full);
    }
    return full;
}

void common_hal_os_chdir(const char *path) {
    const char *absolute = common_hal_os_path_abspath(path);
    ql_obj_t path_out;
    ql_vfs_mount_t *vfs = lookup_dir_path(absolute, &path_out);
    QL_STATE_VM(cwd_path) = str_of(absolute);
    QL_STATE_VM(vfs_cur) = vfs;
    if (vfs == QL_VFS_NONE) {
        ql_raise_OSError(ENODEV_);
    }
    if (vfs == QL_VFS_ROOT) {
        // A mount at "/" keeps a current directory of its own. It has to move to the root as well,
        // or relative names that this mount resolves itself, as in rename, would still start from
        // its former directory.
        ql_vfs_mount_t *root = root_mount();
        if (root != nullptr) {
            call1(root, QL_QSTR_chdir, ql_obj_new_qstr(qstr_from_str("/")));
        }
        return;
    }
    call1(vfs, QL_QSTR_chdir, path_out);
}

ql_obj_t common_hal_os_getcwd(void) { return str_of(cwd_text()); }

ql_obj_t common_hal_os_getenv(const char *key, ql_obj_t default_) {
    vstr_t value;
    vstr_init(&value, 32);
    if (settings_get_raw_vstr(key, &value) != SETTINGS_OK) {
        // On failure the buffer is released here; on success the new string takes it over, so it
        // must not be cleared then.
        vstr_clear(&value);
        return default_;
    }
    return ql_obj_new_str_from_vstr(&value);
}

ql_obj_t common_hal_os_listdir(const char *path) {
    ql_obj_t path_out;
    ql_vfs_mount_t *vfs = lookup_dir_path(path, &path_out);
    if (vfs == QL_VFS_ROOT) {
        // A file system mounted at "/" answers for the root, and its path has to be filled in
        // because the lookup left it void.
        vfs = root_mount();
        if (vfs == nullptr) {
            vfs = QL_VFS_ROOT;
        }
        path_out = ql_obj_new_qstr(qstr_from_str("/"));
    }
    ql_obj_t iter = call1(vfs, QL_QSTR_ilistdir, path_out);
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    for (ql_obj_t entry; (entry = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        // Item 0 of an ilistdir entry is the name; the other items are dropped.
        ql_obj_list_append(list, ql_obj_subscr(entry, ql_obj_new_small_int(0), QL_OBJ_SIGNAL));
        // Background work gets a turn after each entry, so a long directory does not hold it up
        // until the end.
        background_callback_run_all();
    }
    return list;
}

void common_hal_os_mkdir(const char *path) {
    ql_obj_t path_out;
    ql_vfs_mount_t *vfs = lookup_dir_path(path, &path_out);
    // The virtual root and the top of any mount exist already. QL_VFS_NONE must be ruled out
    // before strcmp, since path_out holds no string then.
    if (vfs == QL_VFS_ROOT || (vfs != QL_VFS_NONE && strcmp(ql_obj_str_get_str(path_out), "/") == 0)) {
        ql_raise_OSError(EEXIST_);
    }
    call1(vfs, QL_QSTR_mkdir, path_out);
}

void common_hal_os_remove(const char *path) {
    ql_obj_t path_out;
    ql_vfs_mount_t *vfs = lookup_plain_path(path, &path_out);
    call1(vfs, QL_QSTR_remove, path_out);
}

// The paths go to the lookup as given: a relative name is resolved by the
// current mount's own current directory.
void common_hal_os_rename(const char *old_path, const char *new_path) {
    ql_obj_t args[2];
    ql_vfs_mount_t *old_vfs = lookup_path(old_path, &args[0], false);
    ql_vfs_mount_t *new_vfs = lookup_path(new_path, &args[1], false);
    // One mounted object carries out the whole rename, so both names must lie on the same mount.
    if (old_vfs != new_vfs) {
        ql_raise_OSError(EPERM_);
    }
    ql_vfs_proxy_call(old_vfs, QL_QSTR_rename, 2, args);
}

void common_hal_os_rmdir(const char *path) {
    ql_obj_t path_out;
    ql_vfs_mount_t *vfs = lookup_dir_path(path, &path_out);
    call1(vfs, QL_QSTR_rmdir, path_out);
}

ql_obj_t common_hal_os_stat(const char *path) {
    ql_obj_t path_out;
    ql_vfs_mount_t *vfs = lookup_plain_path(path, &path_out);
    if (vfs == QL_VFS_ROOT) {
        // No mounted object stands behind the virtual root, so its result is made here: mode
        // 0x4000 marks a directory.
        return zero_tuple(0x4000, 0);
    }
    return call1(vfs, QL_QSTR_stat, path_out);
}

ql_obj_t common_hal_os_statvfs(const char *path) {
    ql_obj_t path_out;
    ql_vfs_mount_t *vfs = lookup_plain_path(path, &path_out);
    if (vfs == QL_VFS_ROOT) {
        // Figures come from the file system mounted at "/" if there is one; otherwise there is no
        // storage to measure and the sizes are zero.
        vfs = root_mount();
        if (vfs == nullptr) {
            return zero_tuple(0, 96);
        }
        path_out = ql_obj_new_qstr(qstr_from_str("/"));
    }
    return call1(vfs, QL_QSTR_statvfs, path_out);
}

void common_hal_os_utime(const char *path, ql_obj_t times) {
    ql_obj_t args[2];
    ql_vfs_mount_t *vfs = lookup_plain_path(path, &args[0]);
    args[1] = times;
    ql_vfs_proxy_call(vfs, QL_QSTR_utime, 2, args);
}

// sys_csrand_get returns 0 on success; on false the buffer must not be used as random data.
bool common_hal_os_urandom(uint8_t *buffer, ql_uint_t length) { return sys_csrand_get(buffer, length) == 0; }
