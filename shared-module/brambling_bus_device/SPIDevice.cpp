/*
 * Runs a transaction on a shared SPI bus: enter locks the bus, applies this device's settings and
 * selects it, and exit undoes that in reverse. Each enter needs a matching exit, because the lock
 * is held in between. Chip-select steps are skipped when the pin is None.
 */
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/brambling_bus_device/__init__.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

void common_hal_brambling_bus_device_spidevice_construct(brambling_bus_device_spidevice_obj_t *self, ql_obj_t spi,
                                                         ql_obj_t chip_select, bool cs_active_value,
                                                         uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                         uint8_t extra_clocks) {
    self->spi = spi;
    self->chip_select = chip_select;
    self->cs_active_value = cs_active_value;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    // The chip select idles at its inactive level (high for the usual
    // active-low select), so the device is not selected between uses.
    if (chip_select != QL_CONST_NONE) {
        digitalinout_switch_to_output(chip_select, !cs_active_value, DRIVE_MODE_PUSH_PULL);
    }
}

ql_obj_t common_hal_brambling_bus_device_spidevice_enter(brambling_bus_device_spidevice_obj_t *self) {
    brambling_bus_device_lock(self->spi);
    // Alternating names and values, four pairs, in the layout brambling_bus_device_call expects
    // for keywords.
    const ql_obj_t settings[] = {
        ql_obj_new_qstr(QL_QSTR_baudrate), ql_obj_new_int_from_uint(self->baudrate),
        ql_obj_new_qstr(QL_QSTR_polarity), ql_obj_new_small_int(self->polarity),
        ql_obj_new_qstr(QL_QSTR_phase),    ql_obj_new_small_int(self->phase),
        ql_obj_new_qstr(QL_QSTR_bits),     ql_obj_new_small_int(8),
    };
    brambling_bus_device_call(self->spi, QL_QSTR_configure, 0, nullptr, 4, settings);
    if (self->chip_select != QL_CONST_NONE) {
        // Selecting comes after configure, so the device does not see the clock settings change
        // while it is listening.
        digitalinout_set_value(self->chip_select, self->cs_active_value);
    }
    // The caller gets the bus itself and transfers on it directly.
    return self->spi;
}

void common_hal_brambling_bus_device_spidevice_exit(brambling_bus_device_spidevice_obj_t *self) {
    if (self->chip_select != QL_CONST_NONE) {
        digitalinout_set_value(self->chip_select, !self->cs_active_value);
    }
    // These clocks go out after the device is deselected but before the unlock, while the bus is
    // still ours. They are sent as whole bytes, rounded up: 1 to 8 clocks send one 0xFF byte, 9
    // send two.
    if (self->extra_clocks > 0) {
        static const uint8_t ones[1] = {0xFF};
        ql_obj_t buffer = ql_obj_new_bytes(ones, 1);
        for (int i = 0; i < (self->extra_clocks + 7) / 8; i++) {
            brambling_bus_device_call(self->spi, QL_QSTR_write, 1, &buffer, 0, nullptr);
        }
    }
    brambling_bus_device_call(self->spi, QL_QSTR_unlock, 0, nullptr, 0, nullptr);
}
