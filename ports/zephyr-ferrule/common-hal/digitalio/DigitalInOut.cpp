// DigitalInOut over the RTOS GPIO driver.  No line is active-low, so the
// logical levels the driver takes and gives are the physical ones.
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/Pin.h"

// Turns pin objects into GPIO inputs and outputs. A checked pin is bound by construct, which
// leaves it an input, and the switch functions then change direction by way of the drive mode and
// pull setters. Those setters hand the driver a complete set of flags, replacing the earlier
// configuration instead of adding to it. The record remembers the settings and answers the
// getters, except for an input's level, which is read from the line. Functions that reach the
// driver use the pin without a null check, so they must not be called after deinit.
const mcu_pin_obj_t *common_hal_digitalio_validate_pin(ql_obj_t obj) {
    return validate_obj_is_free_pin(obj, QL_QSTR_pin);
}

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    self->direction = DIRECTION_INPUT;
    // An unready port and a refused configuration both reach the caller as a busy pin; the printed
    // line tells the first apart.
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    // Input with no pull flag, which agrees with the zero-filled pull in a fresh record.
    if (gpio_pin_configure(pin->port, pin->number, GPIO_INPUT) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

// A second call finds the pin null and returns, so repeating it does no harm. On this board
// reset_pin does nothing, so the line keeps its last configuration.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (self->pin == nullptr) {
        return;
    }
    reset_pin(self->pin);
    self->pin = nullptr;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    // This call is what makes the line an input in hardware; the assignment above only updates the
    // record.
    common_hal_digitalio_digitalinout_set_pull(self, pull);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    // Configuring the drive mode is what turns the line into an output, so it comes before the
    // level is written.
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int result = gpio_pin_set(self->pin->port, self->pin->number, value);
    if (result != 0) {
        printk("Failed to set value %d\n", result);
    }
    // Kept because reads of an output return this copy.
    self->value = value;
}

// For an output this is the last value written, not the level on the wire: an open-drain line set
// high but pulled low by another device still reads true.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    // A driver error reads as low.
    return gpio_pin_get(self->pin->port, self->pin->number) == 1;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // Flags start afresh, so without the open-drain bit the output is push-pull, and a pull set
    // earlier is not carried over.
    gpio_flags_t flags = GPIO_OUTPUT;
    if (drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        flags |= GPIO_OPEN_DRAIN;
    }
    int result = gpio_pin_configure(self->pin->port, self->pin->number, flags);
    if (result != 0) {
        printk("Failed to set drive mode %d\n", result);
        return DIGITALINOUT_PIN_BUSY;
    }
    // Stored only once the driver accepts it, so the getter keeps reporting the earlier mode after
    // a failure.
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // With neither pull chosen the flags stay plain input, which removes any earlier pull.
    gpio_flags_t flags = GPIO_INPUT;
    if (pull == PULL_UP) {
        flags |= GPIO_PULL_UP;
    } else if (pull == PULL_DOWN) {
        flags |= GPIO_PULL_DOWN;
    }
    // Any driver failure is reported as an invalid pull, and the recorded pull keeps its earlier
    // value.
    if (gpio_pin_configure(self->pin->port, self->pin->number, flags) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

// Answers from the record, so the value survives a switch to output even though the output
// configuration applies no pull.
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
