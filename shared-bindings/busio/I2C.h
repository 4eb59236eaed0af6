// busio.I2C and the operations of its implementation.  Transfer results
// are 0 or a positive errno for OSError.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/I2C.h"
#include "py/obj.h"

extern const ql_obj_type_t busio_i2c_type;

// The caller supplies the storage for `self`; the bus comes from an existing device, not from
// pins.
busio_i2c_obj_t *common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device);
// Python's deinit and __del__ both arrive here unchecked, so `self` may already be deinited.
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
// Takes an 8-bit address, while the transfers take 16 bits.
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address);
// `length` may be 0, since Python's writeto sets no minimum; both reading calls ask for at least
// one byte.
uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length);
uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length);
uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, const uint8_t *out_data,
                                        size_t out_length, uint8_t *in_data, size_t in_length);
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self);
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self);
