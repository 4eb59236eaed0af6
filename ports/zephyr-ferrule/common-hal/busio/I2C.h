// The board's I2C controller.  `mutex` is the bus lock; `lock_depth` counts
// the interpreter's nested try_lock calls, so the lock is held until the
// matching last unlock.
#pragma once

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_i2c_obj_t {
    ql_obj_base_t base;
    const struct device *i2c_device;
    struct k_mutex mutex;
    bool has_lock;
    uint16_t lock_depth;
};
