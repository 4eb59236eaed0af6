// The storage module: mounting file-system objects into the virtual file
// system, switching a volume between USB and Python write access, and
// erasing the board's drive.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t storage_module_globals;

void common_hal_storage_mount(ql_obj_t vfs_obj, const char *mount_path, bool readonly);
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(ql_obj_t vfs_obj);
void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection);
ql_obj_t common_hal_storage_getmount(const char *mount_path);
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);
