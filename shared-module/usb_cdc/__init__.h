// State of the usb_cdc channels shared by the USB start, the console and
// the Python module.
#pragma once

#include "common-hal/usb_cdc/Serial.h"

// Console on, data off: applied before every boot.py run.
void usb_cdc_set_defaults();
// Read on every console write, so disabling the console channel silences
// USB console output at once.
bool usb_cdc_console_enabled();
bool usb_cdc_data_enabled();

// Builds the channel objects that are enabled, once, at USB device start.
// A channel whose receive buffer cannot be allocated is left out.
void usb_cdc_init();
// The channel objects, or null when left out.
usb_cdc_serial_obj_t *usb_cdc_serial_get_console();
usb_cdc_serial_obj_t *usb_cdc_serial_get_data();
