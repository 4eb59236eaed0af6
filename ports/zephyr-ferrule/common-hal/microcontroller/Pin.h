// A pin of the chip: one GPIO line, named by its controller and its line
// number.  Pins are constant records, one per line; they are never made at
// run time and are compared by identity.
#pragma once

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>

#include "py/obj.h"

struct mcu_pin_obj_t {
    ql_obj_base_t base;
    const struct device *port;
    gpio_pin_t number;
};

// The 64 lines: P0_00 ... P0_31 on gpio0, P1_00 ... P1_31 on gpio1.
extern const mcu_pin_obj_t mcu_pins[64];
#define MCU_PIN(port, line) (&mcu_pins[(port) * 32 + (line)])
