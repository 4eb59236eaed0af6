#include "supervisor/shared/serial.h"

#include <string.h>

#include "py/pending.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

inline constexpr uintptr_t STDIO_POLL_READABLE = 0x01;
// How long the console wait sleeps at most between polls, in raw ticks:
// every receive path wakes it, this only bounds the delay for one that
// does not.
inline constexpr uint32_t STDIN_POLL_TICKS = 10;

static bool _serial_console_write_disabled = false;
static bool _serial_display_write_disabled = false;
static usb_cdc_serial_obj_t *usb_console = nullptr;

void serial_early_init() {
    // Neither the board nor the port has a serial device to prepare early.
}

void serial_init() {
    usb_console = usb_cdc_serial_get_console();
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (_serial_console_write_disabled || !usb_cdc_console_enabled()) {
        return length;
    }
    if (usb_console != nullptr) {
        common_hal_usb_cdc_serial_write(usb_console, reinterpret_cast<const uint8_t *>(text), length);
    }
    return length;
}

void serial_write(const char *text) {
    serial_write_substring(text, strlen(text));
}

char serial_read() {
    uint8_t byte;
    if (usb_console != nullptr && common_hal_usb_cdc_serial_get_in_waiting(usb_console) > 0 &&
        common_hal_usb_cdc_serial_read(usb_console, &byte, 1) == 1) {
        return char(byte);
    }
    return char(255);
}

uint32_t serial_bytes_available() {
    return usb_console != nullptr ? common_hal_usb_cdc_serial_get_in_waiting(usb_console) : 0;
}

bool serial_connected() {
    return usb_console != nullptr && common_hal_usb_cdc_serial_get_connected(usb_console);
}

bool serial_console_write_disable(bool disabled) {
    bool previous = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return previous;
}

void ql_hal_stdout_tx_strn(const char *str, size_t len) {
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

uintptr_t ql_hal_stdio_poll(uintptr_t flags) {
    return (flags & STDIO_POLL_READABLE) && serial_bytes_available() > 0 ? STDIO_POLL_READABLE : 0;
}
