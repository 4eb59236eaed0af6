// The os module: the current directory, listing, creating, removing and
// renaming entries, their status, syncing, random bytes and the settings
// file's values.  Every path operation goes to the mount holding the path.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t os_module_globals;

// The path made absolute against the current directory; normalised only
// when it holds a ".." component.
const char *common_hal_os_path_abspath(const char *path);

void common_hal_os_chdir(const char *path);
ql_obj_t common_hal_os_getcwd(void);
ql_obj_t common_hal_os_getenv(const char *key, ql_obj_t default_);
ql_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
ql_obj_t common_hal_os_stat(const char *path);
ql_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, ql_obj_t times);
// false when the random source fails.
bool common_hal_os_urandom(uint8_t *buffer, ql_uint_t length);
