// The usb_cdc module's C side: which CDC-ACM channels the USB device offers.
//
// The choice is made before the USB device starts (in boot.py); changing it
// later only switches console output to USB on or off.
#pragma once

// Store both wishes.  False when the port refuses the change (never here).
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable();

#include "common-hal/usb_cdc/Serial.h"
#include "py/obj.h"
#include "py/objdict.h"

// A channel's Python face.
struct usb_cdc_serial_pyobj_t {
    ql_obj_base_t base;
    usb_cdc_serial_obj_t *serial;
};
extern const ql_obj_type_t usb_cdc_serial_type;
extern const ql_obj_dict_t usb_cdc_module_globals;

// Points usb_cdc.console and usb_cdc.data at the channels the USB device
// started with (None for a channel left out).  Once, after USB start.
void usb_cdc_module_set_channels(usb_cdc_serial_obj_t *console, usb_cdc_serial_obj_t *data);
