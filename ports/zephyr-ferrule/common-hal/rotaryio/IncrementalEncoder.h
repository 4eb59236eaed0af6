// An incremental encoder on two pins, counted in their pin-change
// interrupts.  `pin_a` null means deinitialised.  The interrupt writes
// state, sub_count and position; Python reads and writes position without a
// lock (one aligned word).
#pragma once

#include <zephyr/drivers/gpio.h>

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct rotaryio_incrementalencoder_obj_t;

// The RTOS callback record and the encoder it belongs to.
struct rotaryio_pin_callback_t {
    struct gpio_callback callback;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    ql_obj_base_t base;
    const mcu_pin_obj_t *pin_a;
    const mcu_pin_obj_t *pin_b;
    rotaryio_pin_callback_t callback_a;
    rotaryio_pin_callback_t callback_b;
    uint8_t state;     // (A << 1) | B as last seen
    int8_t sub_count;  // transitions toward the next detent
    int8_t divisor;    // transitions per counted step
    volatile ql_int_t position;
};
