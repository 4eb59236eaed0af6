// The simulator's run mode: one program, given as text, runs in a fresh
// interpreter instance on the console, and its outcome becomes an exit
// status.
#include "ports/zephyr-ferrule/run_file.h"

#include "shared-module/usb_cdc/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"

int ferrule_run_source(const char *name, const char *source, size_t len) {
    set_safe_mode(port_init());
    port_heap_init();
    serial_early_init();
    usb_cdc_init();
    serial_init();
    // The program owns its drive: Python writes it, a USB host only reads.
    if (!filesystem_init(true, false)) {
        serial_write("ferrule: the drive cannot be mounted\r\n");
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(false);

    start_ql(get_safe_mode());
    pyexec_text_t text = {name, source, len};
    pyexec_result_t result = {};
    int code = pyexec_text(&text, &result);
    stop_ql();

    if (code & PYEXEC_FORCED_EXIT_FLAG) {
        return code & 0xff;
    }
    return code == 0 ? 0 : 1;
}
