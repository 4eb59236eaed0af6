#include "supervisor/shared/filesystem.h"

#include <string.h>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/random/random.h>

#include <atomic>

#include "extmod/vfs.h"
#include "py/state.h"
#include "supervisor/flash.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem_flush.h"
#include "supervisor/shared/flash.h"

namespace {

constexpr uint32_t DEFAULT_FAT_TIME = 0x49218571;  // 2016-09-01 16:43:34
constexpr uint8_t DRIVE_PARTITION = 1;             // behind the synthesized MBR

fs_user_mount_t ferrule_mount;
// The drive's entry in the mount table, at "/".  Its length is 0 while the
// drive is absent.
ql_vfs_mount_t ferrule_root_entry;
K_MUTEX_DEFINE(window_mutex);
// Whether the root mount entry names the drive: false until a mount succeeds.
bool ferrule_mounted;
std::atomic<uint32_t> fattime_override{0};

enum class EntryKind : uint8_t { directory, file };

struct DefaultEntry {
    const char *path;
    EntryKind kind;
    const char *content;
};

// What a fresh drive holds besides /.fseventsd and /lib: hints that keep
// desktop systems from indexing it or filling it with trash, the SD mount
// point and an empty settings file, and a first program.
constexpr DefaultEntry DEFAULT_ENTRIES[] = {
    {"/.fseventsd/no_log", EntryKind::file, ""},
    {"/.metadata_never_index", EntryKind::file, ""},
    {"/.Trashes", EntryKind::file, ""},
    {"/.Trash-1000", EntryKind::file, ""},
    {"/sd", EntryKind::directory, nullptr},
    {"/sd/placeholder.txt", EntryKind::file, "SD cards mounted at /sd will hide this file from Python.\n"},
    {"/settings.toml", EntryKind::file, ""},
    {"/code.py", EntryKind::file, "print(\"Hello World!\")\n"},
};

FRESULT make_file(fat_volume_t *fatfs, const char *path, const char *content) {
    fat_file_t file = {};
    FRESULT result = f_open(fatfs, &file, path, FAT_WRITE | FAT_CREATE_ALWAYS);
    if (result != FR_OK) {
        return result;
    }
    uint32_t length = (uint32_t)strlen(content);
    uint32_t written = 0;
    result = f_write(&file, content, length, &written);
    FRESULT closed = f_close(&file);
    return result != FR_OK ? result : closed;
}

// Formats the drive and fills it; false when the volume is unusable.
bool make_drive(fat_volume_t *fatfs) {
    uint8_t work[FAT_SECTOR_SIZE];
    fat_mkfs_options_t options = {FAT_FORMAT_ANY, 0, make_volid()};
    if (f_mkfs(fatfs, &options, work, sizeof work) != FR_OK) {
        return false;
    }
    filesystem_flush();
    if (f_setlabel(fatfs, "FERRULE") != FR_OK || f_mkdir(fatfs, "/.fseventsd") != FR_OK) {
        return false;
    }
    // The rest is a convenience: a drive without it still works.
    for (const DefaultEntry &entry : DEFAULT_ENTRIES) {
        if (entry.kind == EntryKind::directory) {
            f_mkdir(fatfs, entry.path);
        } else {
            make_file(fatfs, entry.path, entry.content);
        }
    }
    if (f_mkdir(fatfs, "/lib") != FR_OK) {
        return false;
    }
    filesystem_flush();
    return true;
}

// Takes the drive out of the mount table while it is being set up again.
void unlink_root_entry() {
    for (ql_vfs_mount_t **link = &QL_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        if (*link == &ferrule_root_entry) {
            *link = ferrule_root_entry.next;
            break;
        }
    }
    if (QL_STATE_VM(vfs_cur) == &ferrule_root_entry) {
        QL_STATE_VM(vfs_cur) = nullptr;
    }
    ferrule_root_entry.len = 0;
}

}  // namespace

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &ferrule_mount;
    ferrule_mounted = false;
    unlink_root_entry();
    memset(vfs, 0, sizeof *vfs);
    vfs->base.type = &ql_type_vfs_fat;
    ql_vfs_blockdev_init_native(&vfs->blockdev, (ql_obj_t)vfs, flash_read_blocks, flash_write_blocks, flash_ioctl);
    ql_vfs_fat_attach(vfs, DRIVE_PARTITION);
    supervisor_flash_init();

    FRESULT result = f_mount(&vfs->fatfs);
    if (result == FR_NO_FILESYSTEM && !create_allowed && !force_create) {
        return false;
    }
    if (result != FR_OK && result != FR_NO_FILESYSTEM && !force_create) {
        return false;
    }
    if ((result != FR_OK || force_create) && !make_drive(&vfs->fatfs)) {
        return false;
    }
    ferrule_mounted = true;
    ferrule_root_entry = {"/", 1, QL_OBJ_FROM_PTR(vfs), nullptr};
    QL_STATE_VM(vfs_mount_table) = &ferrule_root_entry;
    QL_STATE_VM(vfs_cur) = &ferrule_root_entry;
    return true;
}

bool filesystem_present(void) { return ferrule_mounted; }

fs_user_mount_t *filesystem_ferrule(void) { return ferrule_mounted ? &ferrule_mount : nullptr; }

bool filesystem_native_fatfs(ql_obj_t obj) {
    return ql_obj_is_exact_type(obj, &ql_type_vfs_fat) &&
           (((fs_user_mount_t *)QL_OBJ_TO_PTR(obj))->blockdev.flags & BDEV_NATIVE) != 0;
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, path_under_mount);
    if (vfs == QL_VFS_NONE) {
        return nullptr;
    }
    if (vfs == QL_VFS_ROOT) {
        *path_under_mount = "/";
        return filesystem_ferrule();
    }
    return filesystem_native_fatfs(vfs->obj) ? (fs_user_mount_t *)QL_OBJ_TO_PTR(vfs->obj) : nullptr;
}

uint32_t get_fattime(void) {
    uint32_t fat_time = fattime_override.load(std::memory_order_relaxed);
    return fat_time != 0 ? fat_time : DEFAULT_FAT_TIME;
}

void override_fattime(uint32_t fat_time) { fattime_override.store(fat_time, std::memory_order_relaxed); }

uint32_t make_volid(void) {
    uint8_t bytes[4] = {};
    if (sys_csrand_get(bytes, sizeof bytes) != 0) {
        uint8_t id[16] = {};
        hwinfo_get_device_id(id, sizeof id);
        memcpy(bytes, id, sizeof bytes);
    }
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

void filesystem_window_lock(void) { k_mutex_lock(&window_mutex, K_FOREVER); }

void filesystem_window_unlock(void) { k_mutex_unlock(&window_mutex); }
