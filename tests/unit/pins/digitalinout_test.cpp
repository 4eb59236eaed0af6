// DigitalInOut's board implementation against the GPIO model: what it
// asks of the driver, and how it behaves when the driver fails.
#include <errno.h>
#include <gtest/gtest.h>

#include "sim/devices/gpio/sim_gpio.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "tests/unit/pins/log_capture.h"

namespace {

const mcu_pin_obj_t *const kPin = MCU_PIN(1, 18);  // board.D5

class DigitalInOutHal : public ::testing::Test {
protected:
    void SetUp() override { sim_gpio_reset(); }
    void TearDown() override { sim_gpio_reset(); }
    digitalio_digitalinout_obj_t io{};  // zero-filled, as the allocator gives it
    // Level and flags come straight from the model, so the checks do not depend on the
    // implementation under test.
    int line() { return sim_gpio_level(kPin->port, kPin->number); }
    gpio_flags_t flags() { return sim_gpio_flags(kPin->port, kPin->number); }
};

}  // namespace

TEST_F(DigitalInOutHal, ConfiguresTheLineWithTheDriverFlags) {
    ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&io, kPin), DIGITALINOUT_OK);
    // The expected flags are written as numbers so that a wrong macro choice shows. 0x10000 is
    // GPIO_INPUT, to which 0x10 adds the pull-up and 0x20 the pull-down; 0x20000 is GPIO_OUTPUT,
    // to which 6 adds open drain.
    EXPECT_EQ(flags(), (gpio_flags_t)0x10000);
    // The steps share one object and run in order, so each also checks that the settings of the
    // one before it are replaced, such as the pull-down when the pin becomes an output. Lambdas
    // without captures convert to the plain function pointer.
    struct Step {
        digitalinout_result_t (*apply)(digitalio_digitalinout_obj_t *);
        gpio_flags_t flags;
        int level;
    } steps[] = {
        {[](digitalio_digitalinout_obj_t *s) { return common_hal_digitalio_digitalinout_set_pull(s, PULL_UP); },
         0x10010, 1},
        {[](digitalio_digitalinout_obj_t *s) { return common_hal_digitalio_digitalinout_set_pull(s, PULL_DOWN); },
         0x10020, 0},
        {[](digitalio_digitalinout_obj_t *s) {
             return common_hal_digitalio_digitalinout_switch_to_output(s, true, DRIVE_MODE_PUSH_PULL);
         },
         0x20000, 1},
        {[](digitalio_digitalinout_obj_t *s) {
             return common_hal_digitalio_digitalinout_switch_to_output(s, false, DRIVE_MODE_OPEN_DRAIN);
         },
         0x20006, 0},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(step.apply(&io), DIGITALINOUT_OK);
        EXPECT_EQ(flags(), step.flags);
        EXPECT_EQ(line(), step.level) << std::hex << step.flags;
    }
}

TEST_F(DigitalInOutHal, OpenDrainReleasedFollowsTheOutsideAndOutputsReportWhatTheyWrote) {
    common_hal_digitalio_digitalinout_construct(&io, kPin);
    // Writing true to an open drain only releases the line, so the outside is free to pull it low.
    common_hal_digitalio_digitalinout_switch_to_output(&io, true, DRIVE_MODE_OPEN_DRAIN);
    sim_gpio_drive(kPin->port, kPin->number, 0);
    EXPECT_EQ(line(), 0);
    EXPECT_EQ(sim_gpio_conflicts(kPin->port, kPin->number), 0u) << "a released open drain does not fight";
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&io)) << "an output is not read back";
    common_hal_digitalio_digitalinout_switch_to_input(&io, PULL_NONE);
    // As an input the object reads the real line, which the outside still holds at 0, no longer
    // the stored true.
    EXPECT_FALSE(common_hal_digitalio_digitalinout_get_value(&io));
    sim_gpio_drive(kPin->port, kPin->number, 1);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&io));
}

TEST_F(DigitalInOutHal, DriverFailuresGiveTheirResultsAndLogLines) {
    // The capture has to exist before the first failing call, or that call's log line would be
    // missed.
    LogCapture rtos_log;

    sim_gpio_set_ready(kPin->port, false);
    EXPECT_EQ(common_hal_digitalio_digitalinout_construct(&io, kPin), DIGITALINOUT_PIN_BUSY);
    EXPECT_EQ(io.pin, kPin) << "the pin is kept so later calls can try the line";
    EXPECT_EQ(io.direction, DIRECTION_INPUT);
    // The port is made ready again so that the next failures come from the configure call and not
    // from the readiness check.
    sim_gpio_set_ready(kPin->port, true);

    // This fault stays in force for the next four calls, until it is cleared with error 0. The pin
    // kept by the failed construct is what lets the later calls reach the driver at all.
    sim_gpio_inject_error(kPin->port, kPin->number, SIM_GPIO_CONFIGURE, EIO);
    EXPECT_EQ(common_hal_digitalio_digitalinout_construct(&io, kPin), DIGITALINOUT_PIN_BUSY);
    EXPECT_EQ(common_hal_digitalio_digitalinout_set_drive_mode(&io, DRIVE_MODE_OPEN_DRAIN), DIGITALINOUT_PIN_BUSY);
    EXPECT_EQ(io.drive_mode, DRIVE_MODE_PUSH_PULL) << "a refused mode is not stored";
    // The same driver error gives a different result here than for the drive mode: each setter has
    // its own failure code.
    EXPECT_EQ(common_hal_digitalio_digitalinout_set_pull(&io, PULL_UP), DIGITALINOUT_INVALID_PULL);
    EXPECT_EQ(io.pull, PULL_NONE);
    // Switching ignores the inner result: the direction changes regardless.
    EXPECT_EQ(common_hal_digitalio_digitalinout_switch_to_output(&io, true, DRIVE_MODE_PUSH_PULL), DIGITALINOUT_OK);
    EXPECT_EQ(io.direction, DIRECTION_OUTPUT);
    sim_gpio_inject_error(kPin->port, kPin->number, SIM_GPIO_CONFIGURE, 0);

    sim_gpio_inject_error(kPin->port, kPin->number, SIM_GPIO_SET, EBUSY);
    common_hal_digitalio_digitalinout_set_value(&io, false);
    EXPECT_FALSE(io.value) << "the value is stored even when the driver refuses it";

    // The pull-up makes the line rest high, so the false below can only come from the read error
    // and not from the level.
    common_hal_digitalio_digitalinout_switch_to_input(&io, PULL_UP);
    sim_gpio_inject_error(kPin->port, kPin->number, SIM_GPIO_GET, EIO);
    EXPECT_FALSE(common_hal_digitalio_digitalinout_get_value(&io)) << "a read error reads low";

    // The log shows the driver's negative errno values: -5 is EIO from the configure call and -16
    // is EBUSY from the set call.
    std::string text = rtos_log.text();
    EXPECT_NE(text.find("Port device not ready\n"), std::string::npos);
    EXPECT_NE(text.find("Failed to set drive mode -5\n"), std::string::npos);
    EXPECT_NE(text.find("Failed to set value -16\n"), std::string::npos);
}

TEST_F(DigitalInOutHal, DeinitClearsThePinOnce) {
    common_hal_digitalio_digitalinout_construct(&io, kPin);
    EXPECT_FALSE(common_hal_digitalio_digitalinout_deinited(&io));
    common_hal_digitalio_digitalinout_deinit(&io);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(&io));
    // A second deinit finds the pin already given up and must leave the object in that state.
    common_hal_digitalio_digitalinout_deinit(&io);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(&io));
}
