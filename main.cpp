// The firmware's entry point.
#include "shared-module/usb_cdc/__init__.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/banner.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/usb_disk.h"

static const char LINE_CLEAR[] = "\x1b[2K\x1b[0G";

// Until the interpreter runs here, the console echoes every byte unchanged.
[[noreturn]] static void echo_console() {
    ql_hal_set_interrupt_char(-1);
    for (;;) {
        char byte = char(ql_hal_stdin_rx_chr());
        ql_hal_stdout_tx_strn(&byte, 1);
    }
}

int ferrule_main() {
    set_safe_mode(port_init());
    port_heap_init();
    serial_early_init();
    serial_write(LINE_CLEAR);
    supervisor_status_bar_init();

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_FERRULE);
    }

    // The USB host writes the drive; Python sees it read-only.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    // Part of starting USB: the mass-storage unit serves the drive's disk.
    usb_disk_init();
    usb_cdc_init();
    serial_init();

    serial_write(LINE_CLEAR);
    serial_write(FERRULE_BANNER "\r\n");
    echo_console();
}
