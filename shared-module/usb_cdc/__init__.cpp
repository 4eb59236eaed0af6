/*
 * Holds one enable flag for each of the two channels, read through the query functions. Disabling
 * is enabling with both flags false, so it shares that path and its result, which is true.
 */
#include "shared-module/usb_cdc/__init__.h"

#include "shared-bindings/usb_cdc/__init__.h"

// Written only by the interpreter thread.
static bool usb_cdc_console_is_enabled = true;
static bool usb_cdc_data_is_enabled = false;

void usb_cdc_set_defaults() {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

bool usb_cdc_console_enabled() {
    return usb_cdc_console_is_enabled;
}

bool usb_cdc_data_enabled() {
    return usb_cdc_data_is_enabled;
}

bool common_hal_usb_cdc_enable(bool console, bool data) {
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
    return true;
}

bool common_hal_usb_cdc_disable() {
    return common_hal_usb_cdc_enable(false, false);
}
