// VfsFat: a FAT volume as a mountable file-system object.  The methods take
// paths inside the volume (the VFS layer strips the mount path) and map
// every FAT result onto the RTOS C library's errno numbers.
#include "extmod/vfs_fat.h"

#include <string.h>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objpolyiter.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/shared/filesystem.h"

namespace {

constexpr int ENODEV_ = 19;
constexpr int EEXIST_ = 17;
constexpr int ENOTDIR_ = 20;
constexpr int EISDIR_ = 21;
constexpr int EROFS_ = 30;
constexpr ql_int_t MODE_DIR = 0x4000;
constexpr ql_int_t MODE_FILE = 0x8000;

// Indexed by FRESULT.
constexpr uint8_t FRESULT_ERRNO[] = {
    0,   // FR_OK
    5,   // FR_DISK_ERR
    5,   // FR_INT_ERR
    16,  // FR_NOT_READY
    2,   // FR_NO_FILE
    2,   // FR_NO_PATH
    22,  // FR_INVALID_NAME
    13,  // FR_DENIED
    17,  // FR_EXIST
    22,  // FR_INVALID_OBJECT
    30,  // FR_WRITE_PROTECTED
    19,  // FR_INVALID_DRIVE
    19,  // FR_NOT_ENABLED
    19,  // FR_NO_FILESYSTEM
    5,   // FR_MKFS_ABORTED
    5,   // FR_TIMEOUT
    5,   // FR_LOCKED
    12,  // FR_NOT_ENOUGH_CORE
    24,  // FR_TOO_MANY_OPEN_FILES
    22,  // FR_INVALID_PARAMETER
};
// The table is read by position, so a new FRESULT needs its entry at its own index. This check
// catches a missing entry, but not two that are swapped.
static_assert(sizeof FRESULT_ERRNO == FR_INVALID_PARAMETER + 1);

fat_volume_t *fat_of(ql_obj_t self) { return &ql_vfs_fat_from_obj(self)->fatfs; }

// Write operations check first, so that they fail the same way whether or
// not the kit would have reached the disk.
void check_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        ql_raise_OSError(EROFS_);
    }
}

// A new record for the device, not yet mounted.
fs_user_mount_t *new_mount(ql_obj_t device) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)ql_obj_malloc_helper(sizeof(fs_user_mount_t), &ql_type_vfs_fat);
    // Assigned whole before ql_vfs_blockdev_init, which changes only its own two bits and leaves
    // the others as it finds them.
    vfs->blockdev.flags = BDEV_FREE_OBJ;
    vfs->blockdev.block_size = FAT_SECTOR_SIZE;
    ql_vfs_blockdev_init(&vfs->blockdev, device);
    // f_mount and f_mkfs reach the device through the callbacks set here, so this must come before
    // either.
    ql_vfs_fat_attach(vfs, 0);
    return vfs;
}

// Formats without a partition table; a size plain FAT cannot hold is
// formatted as FAT32.
void format(fs_user_mount_t *vfs) {
    uint8_t work[FAT_SECTOR_SIZE];
    fat_mkfs_options_t options = {FAT_FORMAT_FAT, 0, make_volid()};
    FRESULT result = f_mkfs(&vfs->fatfs, &options, work, sizeof work);
    // Only an aborted format is tried again, as FAT32. A second abort reaches the check and raises
    // errno 5, as does a disk error on the first attempt.
    if (result == FR_MKFS_ABORTED) {
        options.format = FAT_FORMAT_FAT32;
        result = f_mkfs(&vfs->fatfs, &options, work, sizeof work);
    }
    ql_vfs_fat_check(result);
}

// Takes exactly one positional argument, the device. A device without a FAT volume still gives an
// object: BDEV_NO_FILESYSTEM records the fact, and vfs_fat_mount later formats the device or
// raises errno 19. Other mount failures raise here, and no object is returned.
ql_obj_t vfs_fat_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 1, false));
    fs_user_mount_t *vfs = new_mount(args[0]);
    FRESULT result = f_mount(&vfs->fatfs);
    if (result == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= BDEV_NO_FILESYSTEM;
    } else {
        ql_vfs_fat_check(result);
    }
    return QL_OBJ_FROM_PTR(vfs);
}

// Formats through a record made just for this call and not returned, so using the volume
// afterwards takes a new VfsFat on the same device.
ql_obj_t vfs_fat_mkfs(ql_obj_t device) {
    format(new_mount(device));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
QL_DEFINE_CONST_STATICMETHOD_OBJ(vfs_fat_mkfs_obj, &vfs_fat_mkfs_fun_obj);

ql_obj_t vfs_fat_open(ql_obj_t self, ql_obj_t path, ql_obj_t mode) {
    return ql_vfs_fat_file_open(ql_vfs_fat_from_obj(self), path, mode);
}
QL_DEFINE_CONST_FUN_OBJ_3(vfs_fat_open_obj, vfs_fat_open);

// ---- listing ------------------------------------------------------------------------------

// The iterator of ilistdir: an open directory, closed at the end of the
// listing or by the finaliser when the iterator is dropped early.
struct vfs_fat_ilistdir_t {
    // The polymorphic iterator type finds the next and close functions by their place in the
    // record, so base, iternext and finaliser must stay first and in this order.
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
    ql_fun_1_t finaliser;
    ql_obj_t fs;  // keeps the volume alive while listing
    // Whether names are given as str or as bytes, following the type of the path argument.
    bool is_str;
    bool open;
    fat_dir_t dir;
};

// Clears open before closing, so a second call does nothing: the finaliser may run after
// ilistdir_next has already closed the directory.
ql_obj_t ilistdir_close(ql_obj_t self_in) {
    vfs_fat_ilistdir_t *self = (vfs_fat_ilistdir_t *)QL_OBJ_TO_PTR(self_in);
    if (self->open) {
        self->open = false;
        f_closedir(&self->dir);
    }
    return QL_CONST_NONE;
}

// Yields (name, type, 0, size) for one entry. The kit signals the end by an empty name with FR_OK.
// Once the directory is closed, after the end or an error, further calls report exhaustion.
ql_obj_t ilistdir_next(ql_obj_t self_in) {
    vfs_fat_ilistdir_t *self = (vfs_fat_ilistdir_t *)QL_OBJ_TO_PTR(self_in);
    if (!self->open) {
        return QL_OBJ_EXHAUSTED;
    }
    fat_info_t info;
    FRESULT result = f_readdir(&self->dir, &info);
    if (result != FR_OK || info.name[0] == '\0') {
        // Closed before the check, because a read error raises there and would skip the closing.
        // At the plain end of the listing the check passes.
        ilistdir_close(self_in);
        ql_vfs_fat_check(result);
        return QL_OBJ_EXHAUSTED;
    }
    size_t len = strlen(info.name);
    ql_obj_t items[4] = {
        self->is_str ? ql_obj_new_str(info.name, len) : ql_obj_new_bytes((const byte *)info.name, len),
        ql_obj_new_small_int((info.attrib & FAT_ATTR_DIRECTORY) ? MODE_DIR : MODE_FILE),
        ql_obj_new_small_int(0),
        ql_obj_new_int_from_uint(info.size),
    };
    return ql_obj_new_tuple(4, items);
}

// args[0] is the volume and the optional args[1] the path. Only a path of exact type bytes gives
// bytes names; without a path they are str.
ql_obj_t vfs_fat_ilistdir(size_t n_args, const ql_obj_t *args) {
    fs_user_mount_t *vfs = ql_vfs_fat_from_obj(args[0]);
    const char *path = "";
    bool is_str = true;
    if (n_args == 2) {
        is_str = !ql_obj_is_exact_type(args[1], &ql_type_bytes);
        path = ql_vfs_path_str(args[1]);
    }
    vfs_fat_ilistdir_t *iter = (vfs_fat_ilistdir_t *)ql_obj_malloc_with_finaliser_helper(
        sizeof(vfs_fat_ilistdir_t), &ql_type_polymorph_iter_with_finaliser);
    iter->iternext = ilistdir_next;
    iter->finaliser = ilistdir_close;
    iter->fs = args[0];
    iter->is_str = is_str;
    ql_vfs_fat_check(f_opendir(&vfs->fatfs, &iter->dir, path));
    iter->open = true;
    return QL_OBJ_FROM_PTR(iter);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

// ---- entries -----------------------------------------------------------------------------------

// Whether path names a directory; raises when it names nothing.
bool is_directory(fat_volume_t *fat, const char *path) {
    fat_info_t *info = m_new(fat_info_t, 1);
    FRESULT result = f_stat(fat, path, info);
    bool dir = (info->attrib & FAT_ATTR_DIRECTORY) != 0;
    // Freed before the check, since a raise would skip it. dir means something only when result is
    // FR_OK, and in other cases it is not returned.
    m_free(info);
    ql_vfs_fat_check(result);
    return dir;
}

// remove and rmdir: the entry must be of the expected kind.
ql_obj_t remove_entry(ql_obj_t self, ql_obj_t path_in, bool want_dir) {
    fs_user_mount_t *vfs = ql_vfs_fat_from_obj(self);
    const char *path = ql_vfs_path_str(path_in);
    // Comes before the lookup, so a read-only volume answers errno 30 even for a path that does
    // not exist.
    check_writable(vfs);
    bool dir = is_directory(&vfs->fatfs, path);
    if (dir != want_dir) {
        // rmdir on a file gives 20, remove on a directory 21.
        ql_raise_OSError(want_dir ? ENOTDIR_ : EISDIR_);
    }
    ql_vfs_fat_check(f_unlink(&vfs->fatfs, path));
    return QL_CONST_NONE;
}

ql_obj_t vfs_fat_remove(ql_obj_t self, ql_obj_t path) { return remove_entry(self, path, false); }
QL_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

ql_obj_t vfs_fat_rmdir(ql_obj_t self, ql_obj_t path) { return remove_entry(self, path, true); }
QL_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

// An existing file at the new name is replaced; an existing directory is
// not (removing it would lose whatever it holds, or turn a file rename
// into deleting an empty directory).
ql_obj_t vfs_fat_rename(ql_obj_t self, ql_obj_t old_in, ql_obj_t new_in) {
    fs_user_mount_t *vfs = ql_vfs_fat_from_obj(self);
    const char *old_path = ql_vfs_path_str(old_in);
    const char *new_path = ql_vfs_path_str(new_in);
    check_writable(vfs);
    // The first attempt doubles as the test for an existing target. If new.txt is already a file,
    // renaming old.txt to it yields FR_EXIST, is_directory answers false, new.txt is unlinked and
    // the second f_rename goes through. Results other than FR_EXIST go straight to the final
    // check.
    FRESULT result = f_rename(&vfs->fatfs, old_path, new_path);
    if (result == FR_EXIST) {
        if (is_directory(&vfs->fatfs, new_path)) {
            ql_raise_OSError(EEXIST_);
        }
        ql_vfs_fat_check(f_unlink(&vfs->fatfs, new_path));
        result = f_rename(&vfs->fatfs, old_path, new_path);
    }
    ql_vfs_fat_check(result);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

ql_obj_t vfs_fat_mkdir(ql_obj_t self, ql_obj_t path) {
    fs_user_mount_t *vfs = ql_vfs_fat_from_obj(self);
    const char *text = ql_vfs_path_str(path);
    check_writable(vfs);
    ql_vfs_fat_check(f_mkdir(&vfs->fatfs, text));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

// The current directory is kept in the volume, not per caller: other users of this record see the
// change, and vfs_fat_getcwd reads it back.
ql_obj_t vfs_fat_chdir(ql_obj_t self, ql_obj_t path) {
    ql_vfs_fat_check(f_chdir(fat_of(self), ql_vfs_path_str(path)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

ql_obj_t vfs_fat_getcwd(ql_obj_t self) {
    constexpr size_t CWD_MAX = 256;
    char *buf = m_new(char, CWD_MAX);
    FRESULT result = f_getcwd(fat_of(self), buf, CWD_MAX);
    if (result != FR_OK) {
        // Freed first, because the check raises and does not come back.
        m_free(buf);
        ql_vfs_fat_check(result);
    }
    ql_obj_t cwd = ql_obj_new_str(buf, strlen(buf));
    m_free(buf);
    return cwd;
}
QL_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

// Seconds since 1970 of a FAT date and time (local time, as FAT keeps it).
uint64_t fat_seconds(uint16_t date, uint16_t time) {
    uint32_t month = (date >> 5) & 0x0F;
    uint32_t day = date & 0x1F;
    return (uint64_t)timeutils_mktime_1970(1980 + (date >> 9), month, day, time >> 11, (time >> 5) & 0x3F,
                                           2 * (time & 0x1F));
}

ql_obj_t vfs_fat_stat(ql_obj_t self, ql_obj_t path_in) {
    fs_user_mount_t *vfs = ql_vfs_fat_from_obj(self);
    const char *path = ql_vfs_path_str(path_in);
    fat_info_t info;
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        // The root has no entry of its own: 2000-01-01 00:00:00.
        info.attrib = FAT_ATTR_DIRECTORY;
        info.size = 0;
        info.date = (20 << 9) | (1 << 5) | 1;
        info.time = 0;
    } else {
        FRESULT result = f_stat(&vfs->fatfs, path, &info);
        if (result != FR_OK) {
            // Raising needs an exception object, so while the heap cannot be used the failure is
            // reported as None instead.
            if (!gc_alloc_possible()) {
                return QL_CONST_NONE;
            }
            ql_vfs_fat_check(result);
        }
    }
    ql_obj_t t = ql_obj_new_int_from_ull(fat_seconds(info.date, info.time));
    ql_obj_t zero = ql_obj_new_small_int(0);
    // In os.stat order: the mode, five fields left at zero, the size, then the entry's single
    // timestamp for access, modification and change alike.
    ql_obj_t items[10] = {
        ql_obj_new_small_int((info.attrib & FAT_ATTR_DIRECTORY) ? MODE_DIR : MODE_FILE),
        zero, zero, zero, zero, zero,
        ql_obj_new_int_from_uint(info.size),
        t, t, t,
    };
    return ql_obj_new_tuple(10, items);
}
QL_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

ql_obj_t vfs_fat_statvfs(ql_obj_t self, ql_obj_t path) {
    (void)path;
    fat_volume_t *fat = fat_of(self);
    uint32_t free_clusters = 0;
    ql_vfs_fat_check(f_getfree(fat, &free_clusters));
    // The cluster is the unit of allocation and serves as both block size and fragment size: 8
    // sectors of 512 bytes give 4096.
    ql_obj_t cluster = ql_obj_new_int_from_uint(fat->cluster_sectors * FAT_SECTOR_SIZE);
    ql_obj_t free_obj = ql_obj_new_int_from_uint(free_clusters);
    ql_obj_t zero = ql_obj_new_small_int(0);
    // In os.statvfs order. The first two FAT entries are reserved and stand for no cluster, so a
    // table of 1002 entries describes 1000 blocks. The closing 255 is the longest name length.
    ql_obj_t items[10] = {
        cluster, cluster, ql_obj_new_int_from_uint(fat->fat_entries - 2), free_obj, free_obj,
        zero, zero, zero, zero, ql_obj_new_small_int(255),
    };
    return ql_obj_new_tuple(10, items);
}
QL_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

// readonly is meant from Python's side: a true value makes the USB host the writer. A volume
// marked BDEV_NO_FILESYSTEM is formatted only if mkfs is true; otherwise errno 19 is raised.
ql_obj_t vfs_fat_mount(ql_obj_t self, ql_obj_t readonly, ql_obj_t mkfs) {
    fs_user_mount_t *vfs = ql_vfs_fat_from_obj(self);
    filesystem_set_writable_by_usb(vfs, ql_obj_is_true(readonly));
    if (vfs->blockdev.flags & BDEV_NO_FILESYSTEM) {
        if (!ql_obj_is_true(mkfs)) {
            ql_raise_OSError(ENODEV_);
        }
        format(vfs);
        // Reached only when format succeeded, as it raises otherwise. A failed attempt leaves the
        // flag set, so the next mount again formats or refuses.
        vfs->blockdev.flags &= (uint16_t)~BDEV_NO_FILESYSTEM;
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount);

ql_obj_t vfs_fat_umount(ql_obj_t self) {
    (void)self;
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

// FAT keeps local time from 1980 to 2107 in two-second steps; times outside
// are clamped to the ends.
void seconds_to_fat(ql_obj_t seconds_in, fat_info_t *info) {
    ql_int_t seconds = ql_obj_get_int(seconds_in);
    constexpr uint64_t FIRST = 315532800;      // 1980-01-01 00:00:00
    constexpr uint64_t LAST = 4354819198ULL;   // 2107-12-31 23:59:58
    // A negative count would turn into a huge unsigned one, so it becomes 0 and is then raised to
    // FIRST, giving 1980-01-01.
    uint64_t s = seconds < 0 ? 0 : (uint64_t)(uint32_t)seconds;
    s = s < FIRST ? FIRST : s > LAST ? LAST : s;
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(s, &tm);
    // The reverse of fat_seconds. Month and day count from 1, so 1980-01-01 packs into 0 << 9 | 1
    // << 5 | 1, which is 33.
    info->date = (uint16_t)((tm.tm_year - 1980) << 9 | tm.tm_mon << 5 | tm.tm_mday);
    // Halving drops an odd second: 59 is stored as 29 and reads back as 58.
    info->time = (uint16_t)(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

ql_obj_t vfs_fat_utime(ql_obj_t self, ql_obj_t path_in, ql_obj_t times) {
    fs_user_mount_t *vfs = ql_vfs_fat_from_obj(self);
    const char *path = ql_vfs_path_str(path_in);
    if (!ql_obj_is_exact_type(times, &ql_type_tuple)) {
        ql_raise_TypeError(QL_ERROR_TEXT("Tuple or struct_time argument required"));
    }
    size_t len;
    ql_obj_t *items;
    ql_obj_tuple_get(times, &len, &items);
    if (len < 1) {
        ql_raise_TypeError(QL_ERROR_TEXT("Tuple or struct_time argument required"));
    }
    fat_info_t info;
    // Only the first item is used; further ones are accepted and ignored.
    seconds_to_fat(items[0], &info);
    // Comes after the argument checks, so times that are not a tuple, or are empty, raise
    // TypeError even on a read-only volume.
    check_writable(vfs);
    ql_vfs_fat_check(f_utime(&vfs->fatfs, path, &info));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

// ---- properties ------------------------------------------------------------------------------

ql_obj_t vfs_fat_get_readonly(ql_obj_t self) {
    return ql_obj_new_bool(!filesystem_is_writable_by_python(ql_vfs_fat_from_obj(self)));
}
QL_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_readonly_obj, vfs_fat_get_readonly);
// Has a getter only: with None as setter and deleter, Python code cannot assign it. The state
// changes through mount instead.
const ql_obj_property_t vfs_fat_readonly_obj = {
    {&ql_type_property}, {QL_OBJ_FROM_PTR(&vfs_fat_get_readonly_obj), QL_CONST_NONE, QL_CONST_NONE}};

ql_obj_t vfs_fat_get_label(ql_obj_t self) {
    // A FAT volume label has at most 11 characters; the last byte is for the terminating zero.
    char label[12];
    ql_vfs_fat_check(f_getlabel(fat_of(self), label, nullptr));
    return ql_obj_new_str(label, strlen(label));
}
QL_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_label_obj, vfs_fat_get_label);

ql_obj_t vfs_fat_set_label(ql_obj_t self, ql_obj_t label_in) {
    fs_user_mount_t *vfs = ql_vfs_fat_from_obj(self);
    const char *label = ql_vfs_path_str(label_in);
    // The kit is not called when Python may not write. That case and a refusal by the kit itself
    // end in the same OSError, which carries a message instead of errno 30.
    FRESULT result = filesystem_is_writable_by_python(vfs) ? f_setlabel(&vfs->fatfs, label) : FR_WRITE_PROTECTED;
    if (result == FR_WRITE_PROTECTED) {
        ql_raise_msg(&ql_type_OSError, QL_ERROR_TEXT("Read-only filesystem"));
    }
    ql_vfs_fat_check(result);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(vfs_fat_set_label_obj, vfs_fat_set_label);
const ql_obj_property_t vfs_fat_label_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&vfs_fat_get_label_obj), QL_OBJ_FROM_PTR(&vfs_fat_set_label_obj), QL_CONST_NONE}};

// The names Python code sees on VfsFat. mkfs is a static method, called on the class with a device
// and no volume object, while readonly and label are properties, used without a call.
const ql_rom_map_elem_t vfs_fat_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_mkfs), QL_OBJ_FROM_PTR(&vfs_fat_mkfs_obj)},
    {ql_obj_new_qstr(QL_QSTR_open), QL_OBJ_FROM_PTR(&vfs_fat_open_obj)},
    {ql_obj_new_qstr(QL_QSTR_ilistdir), QL_OBJ_FROM_PTR(&vfs_fat_ilistdir_obj)},
    {ql_obj_new_qstr(QL_QSTR_mkdir), QL_OBJ_FROM_PTR(&vfs_fat_mkdir_obj)},
    {ql_obj_new_qstr(QL_QSTR_rmdir), QL_OBJ_FROM_PTR(&vfs_fat_rmdir_obj)},
    {ql_obj_new_qstr(QL_QSTR_chdir), QL_OBJ_FROM_PTR(&vfs_fat_chdir_obj)},
    {ql_obj_new_qstr(QL_QSTR_getcwd), QL_OBJ_FROM_PTR(&vfs_fat_getcwd_obj)},
    {ql_obj_new_qstr(QL_QSTR_remove), QL_OBJ_FROM_PTR(&vfs_fat_remove_obj)},
    {ql_obj_new_qstr(QL_QSTR_rename), QL_OBJ_FROM_PTR(&vfs_fat_rename_obj)},
    {ql_obj_new_qstr(QL_QSTR_stat), QL_OBJ_FROM_PTR(&vfs_fat_stat_obj)},
    {ql_obj_new_qstr(QL_QSTR_statvfs), QL_OBJ_FROM_PTR(&vfs_fat_statvfs_obj)},
    {ql_obj_new_qstr(QL_QSTR_mount), QL_OBJ_FROM_PTR(&vfs_fat_mount_obj)},
    {ql_obj_new_qstr(QL_QSTR_umount), QL_OBJ_FROM_PTR(&vfs_fat_umount_obj)},
    {ql_obj_new_qstr(QL_QSTR_utime), QL_OBJ_FROM_PTR(&vfs_fat_utime_obj)},
    {ql_obj_new_qstr(QL_QSTR_readonly), QL_OBJ_FROM_PTR(&vfs_fat_readonly_obj)},
    {ql_obj_new_qstr(QL_QSTR_label), QL_OBJ_FROM_PTR(&vfs_fat_label_obj)},
};
QL_DEFINE_CONST_DICT(vfs_fat_locals, vfs_fat_locals_table);

// import and the run cycle ask often: answered from the directory entry
// without allocating.
ql_import_stat_t vfs_fat_import_stat(void *self, const char *path) {
    fs_user_mount_t *vfs = static_cast<fs_user_mount_t *>(self);
    fat_info_t info;
    if (f_stat(&vfs->fatfs, path, &info) != FR_OK) {
        return QL_IMPORT_STAT_NO_EXIST;
    }
    return (info.attrib & FAT_ATTR_DIRECTORY) ? QL_IMPORT_STAT_DIR : QL_IMPORT_STAT_FILE;
}

const ql_vfs_proto_t vfs_fat_proto = {QL_QSTR_protocol_vfs, vfs_fat_import_stat};

}  // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_vfs_fat, QL_QSTR_VfsFat, QL_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, vfs_fat_make_new, protocol,
                         &vfs_fat_proto, locals_dict, &vfs_fat_locals);

int ql_vfs_fat_errno(FRESULT result) {
    // The cast makes a negative value large, so one comparison covers both ends of the table.
    // Anything outside it becomes 5, the number for an I/O error.
    return (unsigned)result < sizeof FRESULT_ERRNO ? FRESULT_ERRNO[result] : 5;
}

void ql_vfs_fat_check(FRESULT result) {
    if (result != FR_OK) {
        ql_raise_OSError(ql_vfs_fat_errno(result));
    }
}

fs_user_mount_t *ql_vfs_fat_from_obj(ql_obj_t self) {
    // Accepts the exact type only: an instance of a subclass is refused too, because the cast
    // below relies on the object being this very record.
    if (!ql_obj_is_exact_type(self, &ql_type_vfs_fat)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)QL_QSTR_self,
                                (qstr)QL_QSTR_VfsFat, (qstr)ql_obj_get_type(self)->name);
    }
    return (fs_user_mount_t *)QL_OBJ_TO_PTR(self);
}
