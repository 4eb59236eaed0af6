// What the settings readers call outside themselves: the drive's volume
// accessor and the console, plus weak stand-ins for the str constructor and
// the collection entry (the real ones take over once linked).
#include "settings_fixture.h"

#include "py/gc.h"

#define WEAK __attribute__((weak))

namespace settings_test {
fat_volume_t *mounted = nullptr;
std::string console;
} // namespace settings_test

fat_volume_t *filesystem_ferrule_volume() {
    return settings_test::mounted;
}

void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    settings_test::console.append(str, len);
}

WEAK ql_obj_t ql_obj_new_str(const char *, size_t) {
    return QL_OBJ_SIGNAL;
}

// The run cycle's collection, with no roots beyond the stack: the readers'
// buffers are on it.
WEAK void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

// Finalisers need the runtime; nothing here has one.
WEAK void gc_finalise(void *) {
}
