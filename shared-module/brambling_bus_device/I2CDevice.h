// A device on an I2C bus: the bus object and the device's address.  The
// bus is used only through its Python methods, so any object with
// try_lock/unlock/probe/readfrom_into/writeto/writeto_then_readfrom works.
#pragma once

#include <stdint.h>

#include "py/obj.h"

struct brambling_bus_device_i2cdevice_obj_t {
    ql_obj_base_t base;
    ql_obj_t i2c;
    uint8_t device_address;
};
