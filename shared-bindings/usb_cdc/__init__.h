// The usb_cdc module's C side: which CDC-ACM channels the USB device offers.
//
// The choice is made before the USB device starts (in boot.py); changing it
// later only switches console output to USB on or off.
#pragma once

// Store both wishes.  False when the port refuses the change (never here).
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable();
