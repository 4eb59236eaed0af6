// The board's SPI controller.  The driver tells configurations apart by the
// address of their record, so a change of settings moves to the other of the
// two records (`active_config`) and the driver reconfigures.
#pragma once

#include <zephyr/device.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_spi_obj_t {
    ql_obj_base_t base;
    const struct device *spi_device;
    struct k_mutex mutex;
    bool has_lock;
    uint16_t lock_depth;
    struct spi_config config[2];
    uint8_t active_config;
    struct k_poll_signal signal;
};
