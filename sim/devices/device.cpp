/*
 * Reports a device ready once its initialization ran and returned 0.
 */
#include <zephyr/device.h>

extern "C" bool device_is_ready(const struct device *dev) {
    return dev != nullptr && dev->state != nullptr && dev->state->initialized && dev->state->init_res == 0;
}
