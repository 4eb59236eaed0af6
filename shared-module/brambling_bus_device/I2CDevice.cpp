/*
 * Stores an I2C bus with a device address and takes or releases the bus through its own methods.
 * Probing locks the bus, asks it whether the address answers, and unlocks it again before
 * reporting a missing device.
 */
#include "py/runtime.h"
#include "shared-bindings/brambling_bus_device/__init__.h"

void common_hal_brambling_bus_device_i2cdevice_construct(brambling_bus_device_i2cdevice_obj_t *self, ql_obj_t i2c,
                                                         uint8_t device_address) {
    self->i2c = i2c;
    self->device_address = device_address;
}

void common_hal_brambling_bus_device_i2cdevice_lock(brambling_bus_device_i2cdevice_obj_t *self) {
    brambling_bus_device_lock(self->i2c);
}

void common_hal_brambling_bus_device_i2cdevice_unlock(brambling_bus_device_i2cdevice_obj_t *self) {
    brambling_bus_device_call(self->i2c, QL_QSTR_unlock, 0, nullptr, 0, nullptr);
}

void common_hal_brambling_bus_device_i2cdevice_probe_for_device(brambling_bus_device_i2cdevice_obj_t *self) {
    common_hal_brambling_bus_device_i2cdevice_lock(self);
    ql_obj_t address = ql_obj_new_small_int(self->device_address);
    // The bus stays locked only for the probe, also when the probe raises.
    nlr_buf_t nlr;
    ql_obj_t answered = QL_CONST_FALSE;
    if (nlr_push(&nlr) == 0) {
        answered = brambling_bus_device_call(self->i2c, QL_QSTR_probe, 1, &address, 0, nullptr);
        // The handler must be removed before leaving this block normally, or a later raise would
        // jump into a dead stack frame.
        nlr_pop();
    } else {
        common_hal_brambling_bus_device_i2cdevice_unlock(self);
        // Passes the same exception on to the caller, now that the bus is free.
        nlr_jump(nlr.ret_val);
    }
    common_hal_brambling_bus_device_i2cdevice_unlock(self);
    if (!ql_obj_is_true(answered)) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("No I2C device at address: 0x%x"), self->device_address);
    }
}
