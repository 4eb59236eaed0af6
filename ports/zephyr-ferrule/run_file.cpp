// The simulator's run mode: one program, given as text, runs in a fresh
// interpreter instance on the console, and its outcome becomes an exit
// status.
#include "ports/zephyr-ferrule/run_file.h"

#include "shared-module/usb_cdc/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"

// Brings the board up, runs the program in a fresh interpreter and turns
// its outcome into the exit status.
static int run(const char *name, const char *data, size_t len, bool compiled) {
    set_safe_mode(port_init());
    port_heap_init();
    serial_early_init();
    usb_cdc_init();
    serial_init();

    start_ql(get_safe_mode());
    pyexec_text_t text = {name, data, len};
    pyexec_result_t result = {};
    int code = compiled ? pyexec_compiled(&text, &result) : pyexec_text(&text, &result);
    stop_ql();

    if (code & PYEXEC_FORCED_EXIT_FLAG) {
        return code & 0xff;
    }
    return code == 0 ? 0 : 1;
}

int ferrule_run_source(const char *name, const char *source, size_t len) {
    return run(name, source, len, false);
}

int ferrule_run_compiled(const char *name, const char *data, size_t len) {
    return run(name, data, len, true);
}
