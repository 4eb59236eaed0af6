/*
 * Settings are looked for on whatever volume filesystem_ferrule() returns at that moment; nothing
 * is cached.
 */
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings_file.h"

fs_user_mount_t *settings_volume(void) { return filesystem_ferrule(); }
