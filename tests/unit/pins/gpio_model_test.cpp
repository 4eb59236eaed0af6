// The GPIO model's electrical rules beyond plain levels: fights between the
// pin and the outside, and the faults tests can inject.
#include <zephyr/drivers/gpio.h>

#include <errno.h>
#include <gtest/gtest.h>

#include "sim/devices/gpio/sim_gpio.h"
#include "tests/unit/pins/log_capture.h"

namespace {

const device *const kGpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));
const device *const kGpio1 = DEVICE_DT_GET(DT_NODELABEL(gpio1));

class GpioModel : public ::testing::Test {
protected:
    // Pins, faults and port readiness are state of the model that all tests share, so each test
    // starts and ends with a reset.
    void SetUp() override { sim_gpio_reset(); }
    void TearDown() override { sim_gpio_reset(); }
};

}  // namespace

TEST_F(GpioModel, ConflictsAreFlaggedOnlyWhenTheTwoSourcesDisagree) {
    struct Case {
        gpio_flags_t flags;
        int outside;
        bool conflict;
        int level;
    } cases[] = {
        {GPIO_OUTPUT_HIGH, 0, true, 1},                    // push-pull high against ground: the pin wins
        {GPIO_OUTPUT_LOW, 1, true, 0},
        {GPIO_OUTPUT_HIGH, 1, false, 1},                   // both agree
        {GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN, 0, false, 0},  // released open drain: no fight
        {GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN, 1, true, 0},    // sinking against a driven high
        {GPIO_INPUT | GPIO_PULL_UP, 0, false, 0},          // a pull never fights
    };
    for (const Case &c : cases) {
        // Resetting for each case sets the conflict count and the change log back, so a count of 1
        // and the last log entry belong to this case alone.
        sim_gpio_reset();
        LogCapture rtos_log;
        ASSERT_EQ(gpio_pin_configure(kGpio1, 4, c.flags), 0);
        sim_gpio_drive(kGpio1, 4, c.outside);
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " outside " << c.outside);
        EXPECT_EQ(sim_gpio_level(kGpio1, 4), c.level);
        // One fight has to show in four places: the pin's counter, the change record, its
        // formatted text and a line on the RTOS log.
        EXPECT_EQ(sim_gpio_conflicts(kGpio1, 4), c.conflict ? 1u : 0u);
        std::vector<sim_gpio_change> log = sim_gpio_log();
        // The log may be empty, and back() on an empty vector is undefined, hence the check before
        // it.
        bool logged = !log.empty() && log.back().conflict;
        EXPECT_EQ(logged, c.conflict);
        EXPECT_EQ(!log.empty() && sim_gpio_format_change(log.back()).ends_with(" conflict"), c.conflict);
        EXPECT_EQ(rtos_log.text().find("gpio: gpio1 pin 4 drives") != std::string::npos, c.conflict);
    }
}

// The counter goes up when a fight starts, not on each write during it. Setting 1 against an
// outside 0 again leaves it at 1; agreeing on 0 and then setting 1 starts a second fight.
TEST_F(GpioModel, AConflictIsCountedOnceUntilItEnds) {
    gpio_pin_configure(kGpio0, 9, GPIO_OUTPUT_HIGH);
    sim_gpio_drive(kGpio0, 9, 0);
    gpio_pin_set(kGpio0, 9, 1);  // still fighting
    EXPECT_EQ(sim_gpio_conflicts(kGpio0, 9), 1u);
    gpio_pin_set(kGpio0, 9, 0);  // agrees now
    gpio_pin_set(kGpio0, 9, 1);  // fights again
    EXPECT_EQ(sim_gpio_conflicts(kGpio0, 9), 2u);
    // A level of -1 takes the outside source away, so no later write can conflict with it.
    sim_gpio_drive(kGpio0, 9, -1);
    gpio_pin_set(kGpio0, 9, 0);
    EXPECT_EQ(sim_gpio_conflicts(kGpio0, 9), 2u);
}

TEST_F(GpioModel, InjectedErrorsHitOnlyTheirOperationAndPin) {
    // A fault belongs to one pin and one operation. Pin 3 refuses to be configured but still
    // accepts a set, and pin 4 has no fault at all.
    sim_gpio_inject_error(kGpio0, 3, SIM_GPIO_CONFIGURE, EIO);
    sim_gpio_inject_error(kGpio0, 5, SIM_GPIO_SET, EBUSY);
    sim_gpio_inject_error(kGpio0, 6, SIM_GPIO_GET, EIO);
    EXPECT_EQ(gpio_pin_configure(kGpio0, 3, GPIO_OUTPUT), -EIO);
    EXPECT_EQ(gpio_pin_set(kGpio0, 3, 1), 0);
    EXPECT_EQ(gpio_pin_configure(kGpio0, 4, GPIO_OUTPUT), 0);
    EXPECT_EQ(gpio_pin_configure(kGpio0, 5, GPIO_OUTPUT), 0);
    EXPECT_EQ(gpio_pin_set(kGpio0, 5, 1), -EBUSY);
    EXPECT_EQ(sim_gpio_level(kGpio0, 5), 0) << "a failed set changes nothing";
    // The logical and the raw read are both covered by the one SIM_GPIO_GET fault.
    EXPECT_EQ(gpio_pin_get(kGpio0, 6), -EIO);
    EXPECT_EQ(gpio_pin_get_raw(kGpio0, 6), -EIO);
    sim_gpio_inject_error(kGpio0, 3, SIM_GPIO_CONFIGURE, 0);
    EXPECT_EQ(gpio_pin_configure(kGpio0, 3, GPIO_OUTPUT), 0);

    EXPECT_TRUE(device_is_ready(kGpio1));
    sim_gpio_set_ready(kGpio1, false);
    EXPECT_FALSE(device_is_ready(kGpio1));
    EXPECT_TRUE(device_is_ready(kGpio0));
    // The reset restores the port's readiness and also drops the read fault left on pin 6, which
    // then reads 0.
    sim_gpio_reset();
    EXPECT_TRUE(device_is_ready(kGpio1));
    EXPECT_EQ(gpio_pin_get(kGpio0, 6), 0);
}
