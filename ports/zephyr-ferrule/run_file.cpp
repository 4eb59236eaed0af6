// The simulator's run mode: one program, given as text, runs in a fresh
// interpreter instance on the console, and its outcome becomes an exit
// status.
#include "ports/zephyr-ferrule/run_file.h"

#include <zephyr/sys/printk.h>

#include <string.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/state.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "shared-module/usb_cdc/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"

bool ferrule_run_report_heap = false;
int ferrule_run_argc = 0;
void (*ferrule_run_fill_drive)() = nullptr;
const char *const *ferrule_run_argv = nullptr;

// sys.argv: the program's name, then its arguments, as a host program's.
// An argument that is not UTF-8 (or no memory for it) leaves sys.argv
// shorter and is reported in the RTOS log.
static void set_argv(const char *name) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t argv = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_sys_argv_obj));
        ql_obj_list_append(argv, ql_obj_new_str(name, strlen(name)));
        for (int i = 0; i < ferrule_run_argc; i++) {
            ql_obj_list_append(argv, ql_obj_new_str(ferrule_run_argv[i], strlen(ferrule_run_argv[i])));
        }
        nlr_pop();
    } else {
        printk("run: an argument could not become a str\n");
    }
}

// Brings the board up, runs the program in a fresh interpreter and turns
// its outcome into the exit status.
static int run(const char *name, const char *data, size_t len, bool compiled) {
    set_safe_mode(port_init());
    port_heap_init();
    serial_early_init();
    usb_cdc_init();
    usb_cdc_module_set_channels(usb_cdc_serial_get_console(), usb_cdc_serial_get_data());
    serial_init();
    // The program owns its drive: Python writes it, a USB host only reads.
    if (!filesystem_init(true, false)) {
        serial_write("ferrule: the drive cannot be mounted\r\n");
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(false);
    if (ferrule_run_fill_drive != nullptr && filesystem_present()) {
        ferrule_run_fill_drive();
    }

    start_ql(get_safe_mode());
    set_argv(name);
    pyexec_text_t text = {name, data, len};
    pyexec_result_t result = {};
    int code = compiled ? pyexec_compiled(&text, &result) : pyexec_text(&text, &result);
    if (ferrule_run_report_heap) {
        // The heap only grows during a run (after a collection finds no
        // room), so its size at the end is the most the program needed.
        gc_info_t info;
        gc_info(&info);
        printk("heap: peak %u bytes, %u in use at the end\n", (unsigned)info.total, (unsigned)info.used);
    }
    stop_ql();

    if (code & PYEXEC_FORCED_EXIT_FLAG) {
        return code & 0xff;
    }
    if (code == PYEXEC_EXIT_INTERRUPTED) {
        return PYEXEC_EXIT_INTERRUPTED;
    }
    return code == 0 ? 0 : 1;
}

int ferrule_run_source(const char *name, const char *source, size_t len) {
    return run(name, source, len, false);
}

int ferrule_run_compiled(const char *name, const char *data, size_t len) {
    return run(name, data, len, true);
}
