// The interpreter's console primitives over the serial console, and the
// capture of boot.py's output.
#include <string.h>

#include "py/pending.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

// How long the console wait sleeps at most between polls, in raw ticks:
// every receive path wakes it, this only bounds the delay for one that
// does not.
inline constexpr uint32_t STDIN_POLL_TICKS = 10;

boot_output_t *boot_output = nullptr;

static void boot_output_add(const char *str, size_t len) {
    memcpy(boot_output->buf + boot_output->len, str, len);
    boot_output->len += len;
}

void boot_output_capture(const char *str, size_t len) {
    if (boot_output == nullptr) {
        return;
    }
    constexpr size_t note_len = sizeof BOOT_OUTPUT_TRUNCATED - 1;
    constexpr size_t room = BOOT_OUTPUT_LIMIT - note_len;
    static_assert(room + note_len + 1 <= sizeof boot_output->buf);
    if (boot_output->len + len <= room) {
        boot_output_add(str, len);
        return;
    }
    boot_output_add(str, room - boot_output->len);
    boot_output_add(BOOT_OUTPUT_TRUNCATED, note_len);
    boot_output_add("\n", 1);
    boot_output = nullptr;
}

void ql_hal_stdout_tx_strn(const char *str, size_t len) {
    boot_output_capture(str, len);
    serial_write_substring(str, len);
}

void ql_hal_stdout_tx_str(const char *str) {
    ql_hal_stdout_tx_strn(str, strlen(str));
}

int ql_hal_stdin_rx_chr() {
    for (;;) {
        background_callback_run_all();
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        if (serial_bytes_available() > 0) {
            return static_cast<unsigned char>(serial_read());
        }
        port_interrupt_after_ticks(STDIN_POLL_TICKS);
        port_idle_until_interrupt();
    }
}
