/*
 * Connects the text console to the USB CDC console channel. serial_init fetches the channel
 * object; until then writes go nowhere and reads find nothing. Writes also have to pass a disable
 * flag and the USB console's own enabled check.
 */
#include "supervisor/shared/serial.h"

#include <string.h>

#include "shared-bindings/usb_cdc/Serial.h"
#include "shared-module/usb_cdc/__init__.h"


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
    // Dropped text still counts as written, so a caller cannot tell from the result whether
    // anything went out.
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
    // A received byte of 255 looks the same as this, so serial_bytes_available is what tells an
    // empty input apart.
    return char(255);
}

uint32_t serial_bytes_available() {
    return usb_console != nullptr ? common_hal_usb_cdc_serial_get_in_waiting(usb_console) : 0;
}

bool serial_connected() {
    return usb_console != nullptr && common_hal_usb_cdc_serial_get_connected(usb_console);
}

// Handing back the old value lets nested callers each restore the state they found.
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
