// The I2C and SPI bus models and the board's bus records over them.
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>

#include <errno.h>
#include <gtest/gtest.h>

#include "sim/devices/gpio/sim_gpio.h"
#include "sim/devices/i2c/sim_i2c.h"
#include "sim/devices/spi/sim_spi.h"
#include "shared-bindings/busio/SPI.h"

namespace {

const device *const kGpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));

class BusModels : public ::testing::Test {
protected:
    // Attached targets, queued faults and logs live in the models, not in this fixture, so a test
    // that skipped the reset would see what an earlier one left behind.
    void SetUp() override {
        sim_gpio_reset();
        sim_i2c_reset();
        sim_spi_reset();
    }
    void TearDown() override { SetUp(); }
};

// Sends out and reads the answer in a single transfer: the write has no stop and the read opens
// with a repeated start, so the target keeps the address it was just given. The vector is taken by
// value because i2c_msg needs a pointer to writable bytes. Returns 0 or a negative errno.
int write_then_read(uint16_t address, std::vector<uint8_t> out, uint8_t *in, uint32_t in_length) {
    i2c_msg msgs[2] = {{out.data(), (uint32_t)out.size(), I2C_MSG_WRITE},
                       {in, in_length, I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP}};
    return i2c_transfer(sim_i2c_bus(), msgs, 2, address);
}

}  // namespace

TEST_F(BusModels, EepromAddressWrapsAndSensorRefusesWhatItLacks) {
    ASSERT_TRUE(sim_i2c_attach(0x50, sim_i2c_new_eeprom()));
    EXPECT_FALSE(sim_i2c_attach(0x50, sim_i2c_new_eeprom())) << "one target per address";
    // 0x80 is the first value that no longer fits a 7-bit address.
    EXPECT_FALSE(sim_i2c_attach(0x80, sim_i2c_new_eeprom()));
    // The first byte is the memory address, so 1, 2 and 3 land at 0xFE, 0xFF and 0x00. Reading
    // four bytes from 0xFE therefore ends with the unwritten byte at 0x01, which reads 0xFF.
    uint8_t data[] = {0xFE, 1, 2, 3};
    ASSERT_EQ(i2c_write(sim_i2c_bus(), data, 4, 0x50), 0);
    uint8_t back[4] = {};
    ASSERT_EQ(write_then_read(0x50, {0xFE}, back, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{1, 2, 3, 0xFF})) << "wraps to 0";
    ASSERT_EQ(write_then_read(0x50, {0x00}, back, 1), 0);
    EXPECT_EQ(back[0], 3);

    ASSERT_TRUE(sim_i2c_attach(0x48, sim_i2c_new_temperature_sensor(1000)));  // clamped
    ASSERT_EQ(write_then_read(0x48, {0x00}, back, 2), 0);
    // The high byte comes first. 1000 degrees does not fit the register, so the reading stops at
    // 0x7FFF, the largest signed 16-bit value.
    EXPECT_EQ(back[0] << 8 | back[1], 0x7FFF);
    ASSERT_EQ(write_then_read(0x48, {0x07}, back, 1), 0);
    EXPECT_EQ(back[0], 0xA5);
    uint8_t bad_register[] = {0x03};
    EXPECT_EQ(i2c_write(sim_i2c_bus(), bad_register, 1, 0x48), -EIO);
    uint8_t read_only[] = {0x00, 0x12};
    EXPECT_EQ(i2c_write(sim_i2c_bus(), read_only, 2, 0x48), -EIO);
    // A refused write is logged too, with its bytes, so the newest entry is the one just sent to
    // the read-only register.
    std::vector<std::string> log = sim_i2c_log();
    EXPECT_TRUE(log.back().ends_with(" 0x48 W:0012 nack")) << log.back();

    // An address beyond 7 bits gets its own error, unlike the -EIO of a target that refuses a
    // byte.
    EXPECT_EQ(i2c_write(sim_i2c_bus(), data, 1, 0x200), -ENOTSUP);
}

TEST_F(BusModels, InjectedI2cFaultsQueueInOrder) {
    sim_i2c_attach(0x50, sim_i2c_new_eeprom());
    // Each call queues an error with a repeat count: two writes fail with EBUSY, the third with
    // EIO, and the fourth finds the queue empty and succeeds.
    sim_i2c_inject_error(0x50, EBUSY, 2);
    sim_i2c_inject_error(0x50, EIO, 1);
    uint8_t byte = 0;
    int results[4];
    for (int &r : results) r = i2c_write(sim_i2c_bus(), &byte, 1, 0x50);
    EXPECT_EQ(std::vector<int>(results, results + 4), (std::vector<int>{-EBUSY, -EBUSY, -EIO, 0}));
    sim_i2c_inject_error(0x50, EIO, 5);
    // Error 0 drops the faults still queued for the address, here all five.
    sim_i2c_inject_error(0x50, 0, 0);
    EXPECT_EQ(i2c_write(sim_i2c_bus(), &byte, 1, 0x50), 0) << "cleared";
}

TEST_F(BusModels, SpiTransferTimeFollowsTheBaudRate) {
    // The expected times are in ticks of 100 microseconds, rounded up: 512 bytes of 8 bits at 8
    // MHz take 512 microseconds, or 5.12 ticks, giving 6. No bytes take no time.
    struct Case {
        size_t bytes;
        uint32_t bits, frequency;
        int64_t ticks;
    } cases[] = {
        {1000, 8, 100000, 800}, {1, 8, 8000000, 1}, {512, 8, 8000000, 6}, {2, 9, 10000, 18}, {0, 8, 1000, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sim_spi_transfer_ticks(c.bytes, c.bits, c.frequency), c.ticks) << c.bytes << " @ " << c.frequency;
    }
}

TEST_F(BusModels, SpiNullBuffersSendZerosAndDiscard) {
    auto recorder = std::make_unique<SimSpiRecorder>();
    // The plain pointer is taken before the unique_ptr is moved into the model, and is used only
    // while the recorder stays attached.
    SimSpiRecorder *seen = recorder.get();
    recorder->replies = {0x11, 0x22};
    // The configuration below leaves its chip-select field empty, so the test itself holds pin 10
    // low to select the recorder.
    gpio_pin_configure(kGpio0, 10, GPIO_OUTPUT_LOW);
    ASSERT_TRUE(sim_spi_attach(kGpio0, 10, std::move(recorder)));
    spi_config config = {1000000, SPI_WORD_SET(8), 0, {}};
    uint8_t in[2] = {};
    spi_buf rx = {in, 2};
    spi_buf_set rx_set = {&rx, 1};
    ASSERT_EQ(spi_transceive(sim_spi_bus(), &config, nullptr, &rx_set), 0);
    EXPECT_EQ(seen->received, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(in[0], 0x11);
    EXPECT_EQ(in[1], 0x22);
    config.frequency = 0;
    EXPECT_EQ(spi_transceive(sim_spi_bus(), &config, nullptr, &rx_set), -EINVAL);
}

// The object keeps two configuration records and moves to the other one when a setting changes.
// Zephyr's SPI drivers commonly take an unchanged config pointer to mean unchanged settings, so
// editing the active record in place could go unnoticed.
TEST_F(BusModels, SpiConfigurationRecordsSwitchOnlyOnChange) {
    busio_spi_obj_t spi{};
    common_hal_busio_spi_construct_from_device(&spi, sim_spi_bus());
    EXPECT_EQ(spi.config[0].frequency, 100000u);
    EXPECT_EQ(spi.config[0].operation, 0x100);
    // The operation values are Zephyr's bits: the word size is shifted left by 5, phase adds 4 and
    // polarity adds 2. For 9-bit words with both set, that is 0x120 + 4 + 2 = 0x126.
    struct Step {
        uint32_t baudrate;
        uint8_t polarity, phase, bits;
        uint8_t active;
        uint16_t operation;
    } steps[] = {
        {100000, 0, 0, 8, 0, 0x100},   // the defaults: no switch
        {1000000, 0, 0, 8, 1, 0x100},  // new frequency
        {1000000, 0, 0, 8, 1, 0x100},  // the same again: same record
        {1000000, 0, 1, 8, 0, 0x104},  // phase
        {1000000, 1, 1, 9, 1, 0x126},  // polarity and 9-bit words
    };
    for (const Step &s : steps) {
        common_hal_busio_spi_configure(&spi, s.baudrate, s.polarity, s.phase, s.bits);
        EXPECT_EQ(spi.active_config, s.active) << s.baudrate << " " << (int)s.phase;
        EXPECT_EQ(spi.config[spi.active_config].operation, s.operation);
        EXPECT_EQ(common_hal_busio_spi_get_frequency(&spi), s.baudrate);
    }
}

TEST_F(BusModels, NestedSpiLocksHoldUntilTheLastUnlock) {
    busio_spi_obj_t spi{};
    common_hal_busio_spi_construct_from_device(&spi, sim_spi_bus());
    EXPECT_TRUE(common_hal_busio_spi_try_lock(&spi));
    // The same thread may take the lock again, and each take needs an unlock of its own.
    EXPECT_TRUE(common_hal_busio_spi_try_lock(&spi));
    common_hal_busio_spi_unlock(&spi);
    EXPECT_TRUE(common_hal_busio_spi_has_lock(&spi));
    common_hal_busio_spi_unlock(&spi);
    EXPECT_FALSE(common_hal_busio_spi_has_lock(&spi));
    common_hal_busio_spi_unlock(&spi);  // surplus
    EXPECT_FALSE(common_hal_busio_spi_has_lock(&spi));
    // The surplus unlock must not upset the count: one lock and one unlock still pair up.
    EXPECT_TRUE(common_hal_busio_spi_try_lock(&spi));
    common_hal_busio_spi_unlock(&spi);
}
