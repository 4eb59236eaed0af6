// What the settings readers call outside themselves: the volume holding
// the settings file and the console, plus a weak stand-in for the str constructor (the
// real one takes over once linked).
#include "settings_fixture.h"
#include "supervisor/shared/filesystem.h"

#define WEAK __attribute__((weak))

namespace settings_test {
fs_user_mount_t *mounted = nullptr;
std::string console;
} // namespace settings_test

fs_user_mount_t *settings_volume() {
    return settings_test::mounted;
}

void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    settings_test::console.append(str, len);
}

WEAK ql_obj_t ql_obj_new_str(const char *, size_t) {
    return QL_OBJ_SIGNAL;
}

// The rest of the drive's interface, which the storage module links in;
// these tests never reach it.  All of it, so that the real file (which
// holds filesystem_ferrule too) is never pulled in.
bool filesystem_init(bool, bool) {
    return settings_test::mounted != nullptr;
}
bool filesystem_present() {
    return settings_test::mounted != nullptr;
}
void filesystem_set_writable_by_usb(fs_user_mount_t *, bool) {
}
void filesystem_set_concurrent_write_protection(fs_user_mount_t *, bool) {
}
void filesystem_set_ignore_write_protection(fs_user_mount_t *, bool) {
}
bool filesystem_is_writable_by_python(const fs_user_mount_t *) {
    return true;
}
bool filesystem_is_writable_by_usb(const fs_user_mount_t *) {
    return false;
}
void filesystem_set_internal_writable_by_usb(bool) {
}
void filesystem_set_internal_concurrent_write_protection(bool) {
}
void filesystem_set_internal_ignore_write_protection(bool) {
}
bool blockdev_lock(fs_user_mount_t *) {
    return true;
}
void blockdev_unlock(fs_user_mount_t *) {
}
bool filesystem_lock(fs_user_mount_t *) {
    return true;
}
void filesystem_unlock(fs_user_mount_t *) {
}
void filesystem_window_lock() {
}
void filesystem_window_unlock() {
}
uint32_t get_fattime() {
    return 0x49211B71; // 2016-09-01 16:43:34
}
void override_fattime(uint32_t) {
}
uint32_t make_volid() {
    return 0x12345678;
}
