// What the settings readers call outside themselves: the volume holding
// the settings file and the console, plus a weak stand-in for the str constructor (the
// real one takes over once linked).
#include "settings_fixture.h"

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
