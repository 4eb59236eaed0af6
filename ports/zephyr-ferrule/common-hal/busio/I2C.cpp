// busio.I2C over the RTOS I2C driver.  Every transfer is one i2c_transfer
// call whose last message ends with a stop.
#include <zephyr/drivers/i2c.h>

#include <errno.h>

#include "common-hal/busio/bus_lock.h"
#include "shared-bindings/busio/I2C.h"

// The driver's negative errno as the number OSError carries.
static uint8_t transfer_result(int result) {
    // Zero from the driver means success and passes through, so callers can test the result for 0.
    if (result == 0) {
        return 0;
    }
    // The C library may give these two names different numbers, so both are tested and reported as
    // the one code.
    if (result == -ENOTSUP || result == -EOPNOTSUPP) {
        return EOPNOTSUPP;
    }
    // Anything that is neither busy nor unsupported becomes EIO: a driver result of -ETIMEDOUT,
    // for example, comes back as EIO.
    return result == -EBUSY ? EBUSY : EIO;
}

busio_i2c_obj_t *common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device) {
    self->base.type = &busio_i2c_type;
    self->i2c_device = device;
    // The lock must be initialised before the first try_lock, and starts free with depth 0.
    busio_bus_lock_init(&self->mutex, &self->has_lock, &self->lock_depth);
    return self;
}

// The board's buses live for the whole firmware run.
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *) {}
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *) {
    return false;
}
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *) {}
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *) {}

// Does not wait: false means another thread holds the bus. Two successful calls raise the depth to
// 2 and need two unlocks, and reset_board uses that depth to release what a run left held.
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    return busio_bus_try_lock(&self->mutex, &self->has_lock, &self->lock_depth);
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    busio_bus_unlock(&self->mutex, &self->has_lock, &self->lock_depth);
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    // A zero-length write puts only the address on the bus, so no data byte reaches the device.
    // Any driver error, not just a missing acknowledge, counts as nothing found.
    struct i2c_msg msg = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, address) == 0;
}

uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length) {
    // The cast is needed because i2c_msg has one non-const buffer pointer for both directions; the
    // write flag makes the driver only read from it.
    struct i2c_msg msg = {const_cast<uint8_t *>(data), (uint32_t)length, I2C_MSG_WRITE | I2C_MSG_STOP};
    return transfer_result(i2c_transfer(self->i2c_device, &msg, 1, address));
}

uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length) {
    // An empty read succeeds without using the bus, so a result of 0 does not show that a device
    // answered.
    if (length == 0) {
        return 0;
    }
    struct i2c_msg msg = {data, (uint32_t)length, I2C_MSG_READ | I2C_MSG_STOP};
    return transfer_result(i2c_transfer(self->i2c_device, &msg, 1, address));
}

uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, const uint8_t *out_data,
                                        size_t out_length, uint8_t *in_data, size_t in_length) {
    // The first message carries no stop and the second begins with a restart, so the bus is not
    // released between them and the device still has the register or command just written when the
    // read starts.
    struct i2c_msg msgs[2] = {
        {const_cast<uint8_t *>(out_data), (uint32_t)out_length, I2C_MSG_WRITE},
        {in_data, (uint32_t)in_length, I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP},
    };
    return transfer_result(i2c_transfer(self->i2c_device, msgs, 2, address));
}
