// A USB CDC-ACM channel seen as a serial port.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/usb_cdc/Serial.h"

// Reads up to `len` bytes, waiting up to the read timeout for the rest
// (running background work; a pending exception ends the wait).  Returns
// the count read.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len);
// Sends every byte; returns `len`.
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
// Whether the channel's device is ready (not whether a host opened it).
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);

// Timeouts in seconds; negative means wait forever.
float common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, float seconds);
float common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, float seconds);
