// busio.SPI and the operations of its implementation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/SPI.h"
#include "py/obj.h"

extern const ql_obj_type_t busio_spi_type;

busio_spi_obj_t *common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// Retries try_lock, running background work, until it succeeds, timeout_ms
// pass or a Ctrl-C is pending.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// Each is true on success; an empty transfer succeeds at once.  A pending
// Ctrl-C abandons the wait and fails.
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t length);
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t length, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t length);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self);
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self);
