// The virtual file system: a table of file-system objects mounted at
// absolute paths, and the path lookup that sends each file operation to the
// object that holds the path.
//
// The table is a list headed by the interpreter state's vfs_mount_table;
// new mounts go to the head, so a mount at "/sd" is found before the one at
// "/" that holds everything else.  vfs_cur is the mount of the current
// directory: a relative path goes to it unchanged and the mounted file
// system resolves it against its own current directory.  The board's drive
// is a static entry at "/" that outlives every interpreter run; entries made
// by Python code live on the collected heap and are unmounted when the run
// ends.
#pragma once

#include <stddef.h>

#include "py/builtin.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/obj.h"

struct ql_vfs_mount_t {
    const char *str;  // the mount path, absolute, NUL-terminated
    size_t len;
    ql_obj_t obj;     // the mounted file-system object
    ql_vfs_mount_t *next;
};

// What a file-system type may offer beyond its Python methods, through its
// type's protocol slot.  import_stat answers without raising or allocating.
struct ql_vfs_proto_t {
    uint16_t name;  // QL_QSTR_protocol_vfs, as every protocol record starts with its name
    ql_import_stat_t (*import_stat)(void *self, const char *path);
};

// The two lookup results that are not mounts.
#define QL_VFS_NONE ((ql_vfs_mount_t *)1)
#define QL_VFS_ROOT ((ql_vfs_mount_t *)0)

// The mount holding path, with *path_out pointing at the path inside it
// (within path's own text): QL_VFS_ROOT for "/" or "", QL_VFS_NONE when no
// mount holds the path.
ql_vfs_mount_t *ql_vfs_lookup_path(const char *path, const char **path_out);

// Calls method meth_name of the mount's object with n_args arguments:
// OSError(ENODEV) for QL_VFS_NONE, OSError(EPERM) for QL_VFS_ROOT.
ql_obj_t ql_vfs_proxy_call(ql_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ql_obj_t *args);

// The built-in open(file, mode="r").
ql_obj_t ql_vfs_open(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);

// Unmounts by mount path (a str, matched exactly) or by mounted object;
// OSError(EINVAL) when nothing matches.
void ql_vfs_umount(ql_obj_t mount_in);

// Puts an entry at the head of the table.
void ql_vfs_mount_insert(ql_vfs_mount_t *vfs);

// Starts an interpreter run in "/": the current directory of the mount at
// "/" is set back to its root (a failure there is ignored).
void ql_vfs_start_run(void);

// Ends an interpreter run's use of the table: unmounts every entry that
// lives on the collected heap, forgets the current directory and makes the
// last remaining entry current.  Call before the heap goes away.
void ql_vfs_end_run(void);

// What the file system holds at path, for import and the run cycle.
ql_import_stat_t ql_vfs_import_stat(const char *path);

// The mounted object's stat(path) as a Python call (any mount type): 0 when
// it raises, else the mode's directory bit decides.
ql_import_stat_t ql_vfs_stat_by_call(ql_obj_t fs, const char *path);

// The path's text, NUL-terminated; TypeError unless it is a str or bytes,
// ValueError when it holds a NUL.
const char *ql_vfs_path_str(ql_obj_t path);
