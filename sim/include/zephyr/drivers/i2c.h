/* I2C controllers: a transfer is a list of messages to one target address;
 * each message reads or writes a buffer, and its flags say where the bus
 * stops or restarts. */
#ifndef ZEPHYR_DRIVERS_I2C_H
#define ZEPHYR_DRIVERS_I2C_H

#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

#define I2C_MSG_WRITE (0U << 0U)
#define I2C_MSG_READ BIT(0)
#define I2C_MSG_RW_MASK BIT(0)
#define I2C_MSG_STOP BIT(1)
#define I2C_MSG_RESTART BIT(2)
#define I2C_MSG_ADDR_10_BITS BIT(3)

#define I2C_SPEED_STANDARD 1U
#define I2C_SPEED_FAST 2U
#define I2C_SPEED_SET(speed) (((speed) << 1U) & (0x7U << 1U))
#define I2C_MODE_CONTROLLER BIT(4)

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

/* 0, or a negative errno: -EIO when the target does not acknowledge, -EBUSY
 * when the bus is held, -ENOTSUP for a transfer the controller cannot do. */
int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
int i2c_configure(const struct device *dev, uint32_t dev_config);

static inline int i2c_write(const struct device *dev, const uint8_t *buf, uint32_t num_bytes, uint16_t addr) {
    struct i2c_msg msg = {(uint8_t *)buf, num_bytes, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(dev, &msg, 1, addr);
}

static inline int i2c_read(const struct device *dev, uint8_t *buf, uint32_t num_bytes, uint16_t addr) {
    struct i2c_msg msg = {buf, num_bytes, I2C_MSG_READ | I2C_MSG_STOP};
    return i2c_transfer(dev, &msg, 1, addr);
}

#ifdef __cplusplus
}
#endif

#endif
