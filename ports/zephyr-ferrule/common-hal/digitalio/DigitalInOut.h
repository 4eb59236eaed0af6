// A pin used as a digital input or output.  `pin` is null once deinit has
// run; that is how every operation tells a used-up object.  A fresh record
// is zero-filled, so value, drive mode and pull start at 0 (low, push-pull,
// no pull).
#pragma once

#include "common-hal/microcontroller/Pin.h"
#include "shared-bindings/digitalio/Direction.h"

struct digitalio_digitalinout_obj_t {
    ql_obj_base_t base;
    const mcu_pin_obj_t *pin;
    digitalio_direction_t direction;
    bool value; // the last value written while an output
    digitalio_drive_mode_t drive_mode;
    digitalio_pull_t pull;
};
