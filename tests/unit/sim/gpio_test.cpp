/*
 * Drives the simulated GPIO ports from both sides: through the Zephyr pin calls, as firmware does,
 * and through the sim_gpio calls, which play the outside world and read physical levels. The tests
 * cover active-low mapping, pulls, open drain, edge callbacks, argument checks and the log of
 * level changes. Port state is shared by the whole process, so the fixture resets it around every
 * test.
 */
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sim/devices/gpio/sim_gpio.h"

namespace {

const device *const kGpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));
const device *const kGpio1 = DEVICE_DT_GET(DT_NODELABEL(gpio1));

// The callback is embedded in the record, so the handler can find its counters from the callback
// pointer alone. The record must stay in place while it is registered.
struct Fired {
    gpio_callback cb;
    int count = 0;
    gpio_port_pins_t pins = 0;
    bool in_isr = true;
};

void on_edge(const device *, gpio_callback *cb, gpio_port_pins_t pins) {
    Fired *fired = CONTAINER_OF(cb, Fired, cb);
    ++fired->count;
    fired->pins |= pins;
    // Starts true and is only ever narrowed, so a single call outside interrupt context leaves it
    // false for good. With no calls it stays true.
    fired->in_isr = fired->in_isr && k_is_in_isr();
}

class SimGpio : public ::testing::Test {
protected:
    void SetUp() override { sim_gpio_reset(); }
    void TearDown() override { sim_gpio_reset(); }
};

}  // namespace

TEST_F(SimGpio, ActiveLowStatusLedAndThePinLog) {
    // Inactive on an active-low pin means physical high, so the level is 1 straight after
    // configuration.
    ASSERT_EQ(gpio_pin_configure(kGpio0, SIM_STATUS_LED_PIN, GPIO_OUTPUT_INACTIVE | GPIO_ACTIVE_LOW), 0);
    EXPECT_EQ(sim_gpio_level(kGpio0, SIM_STATUS_LED_PIN), 1) << "inactive active-low output is high";
    gpio_pin_set(kGpio0, SIM_STATUS_LED_PIN, 1);
    EXPECT_EQ(sim_gpio_level(kGpio0, SIM_STATUS_LED_PIN), 0);
    EXPECT_EQ(gpio_pin_get(kGpio0, SIM_STATUS_LED_PIN), 1);
    EXPECT_EQ(gpio_pin_get_raw(kGpio0, SIM_STATUS_LED_PIN), 0);
    // The logical value goes from 1 to 0, which takes the physical level from 0 back to 1.
    gpio_pin_toggle(kGpio0, SIM_STATUS_LED_PIN);
    gpio_pin_set_raw(kGpio0, SIM_STATUS_LED_PIN, 1);  // no change: not logged

    std::vector<sim_gpio_change> log = sim_gpio_log();
    ASSERT_EQ(log.size(), 3u);
    // Configuration raises the pin, the set lowers it and the toggle raises it again, giving three
    // entries; the final raw write of 1 finds the pin already high.
    int levels[] = {1, 0, 1};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].port, kGpio0);
        EXPECT_EQ(log[i].pin, SIM_STATUS_LED_PIN);
        EXPECT_EQ(log[i].level, levels[i]);
        if (i > 0) {
            EXPECT_GE(log[i].ticks, log[i - 1].ticks);
        }
    }
    EXPECT_LE(log.back().ticks, k_uptime_ticks());
}

TEST_F(SimGpio, InputsReadTheirPullsAndWhatDrivesThem) {
    struct Case {
        gpio_flags_t flags;
        int drive;  // -1: nothing drives the pin
        int logical, physical;
    } cases[] = {
        {GPIO_INPUT | GPIO_PULL_UP, -1, 1, 1},
        {GPIO_INPUT | GPIO_PULL_DOWN, -1, 0, 0},
        {GPIO_INPUT | GPIO_PULL_UP, 0, 0, 0},
        {GPIO_INPUT | GPIO_PULL_DOWN, 1, 1, 1},
        {GPIO_INPUT | GPIO_PULL_UP | GPIO_ACTIVE_LOW, -1, 0, 1},
        {GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN | GPIO_PULL_UP, 0, 0, 0},  // released: the outside wins
        {GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN, 1, 0, 0},                  // driven low by the pin
    };
    for (const Case &c : cases) {
        // Clears the flags and outside drive of the previous case, since every case uses the same
        // pin.
        sim_gpio_reset();
        ASSERT_EQ(gpio_pin_configure(kGpio1, 3, c.flags), 0);
        sim_gpio_drive(kGpio1, 3, c.drive);
        // Only the logical value is inverted by active-low: a pulled-up, undriven pin reads 1 raw
        // but 0 here.
        EXPECT_EQ(gpio_pin_get(kGpio1, 3), c.logical) << std::hex << c.flags << " drive " << c.drive;
        EXPECT_EQ(gpio_pin_get_raw(kGpio1, 3), c.physical) << std::hex << c.flags;
    }
}

TEST_F(SimGpio, EdgeInterruptsFireCallbacksInInterruptContext) {
    struct Case {
        gpio_flags_t pin_flags, interrupt;
        // The pull-up makes the pin start high, so 0, 1, 0, 1 gives falls at steps one and three
        // and rises at steps two and four. For an active-low pin, going active is the fall.
        int drive_sequence[4];
        int expected_fires;
    } cases[] = {
        {GPIO_INPUT | GPIO_PULL_UP, GPIO_INT_EDGE_FALLING, {0, 1, 0, 1}, 2},
        {GPIO_INPUT | GPIO_PULL_UP, GPIO_INT_EDGE_RISING, {0, 1, 0, 1}, 2},
        {GPIO_INPUT | GPIO_PULL_UP, GPIO_INT_EDGE_BOTH, {0, 1, 0, 1}, 4},
        {GPIO_INPUT | GPIO_PULL_UP, GPIO_INT_EDGE_BOTH, {1, 1, 1, 1}, 0},  // no change, no edge
        {GPIO_INPUT | GPIO_PULL_UP | GPIO_ACTIVE_LOW, GPIO_INT_EDGE_TO_ACTIVE, {0, 1, 0, 1}, 2},
        {GPIO_INPUT | GPIO_PULL_UP, GPIO_INT_DISABLE, {0, 1, 0, 1}, 0},
    };
    for (const Case &c : cases) {
        sim_gpio_reset();
        Fired fired;
        gpio_init_callback(&fired.cb, on_edge, BIT(5));
        ASSERT_EQ(gpio_add_callback(kGpio0, &fired.cb), 0);
        gpio_pin_configure(kGpio0, 5, c.pin_flags);
        ASSERT_EQ(gpio_pin_interrupt_configure(kGpio0, 5, c.interrupt), 0);
        // The count is read right after this loop without waiting, so the callbacks must have run
        // by the time each drive call returns.
        for (int level : c.drive_sequence) sim_gpio_drive(kGpio0, 5, level);
        EXPECT_EQ(fired.count, c.expected_fires) << std::hex << c.interrupt;
        EXPECT_TRUE(fired.in_isr);
        if (fired.count > 0) {
            EXPECT_EQ(fired.pins, BIT(5));
        }
    }
}

TEST_F(SimGpio, CallbacksFollowTheirMaskAndCanBeRemoved) {
    Fired mine, other;
    gpio_init_callback(&mine.cb, on_edge, BIT(7));
    // Watches pin 8, which is never driven here, so any count on it would mean the mask was
    // ignored.
    gpio_init_callback(&other.cb, on_edge, BIT(8));
    gpio_add_callback(kGpio0, &mine.cb);
    gpio_add_callback(kGpio0, &mine.cb);  // a second add does not double it
    gpio_add_callback(kGpio0, &other.cb);
    gpio_pin_configure(kGpio0, 7, GPIO_INPUT | GPIO_PULL_DOWN);
    gpio_pin_interrupt_configure(kGpio0, 7, GPIO_INT_EDGE_RISING);
    sim_gpio_drive(kGpio0, 7, 1);
    EXPECT_EQ(mine.count, 1);
    EXPECT_EQ(other.count, 0);
    EXPECT_EQ(gpio_remove_callback(kGpio0, &mine.cb), 0);
    // The first removal took it off the list, so a second one is an error and not a silent
    // success.
    EXPECT_EQ(gpio_remove_callback(kGpio0, &mine.cb), -EINVAL);
    // The pin is still high from the earlier drive; it has to drop first or the next line would
    // make no rising edge.
    sim_gpio_drive(kGpio0, 7, 0);
    sim_gpio_drive(kGpio0, 7, 1);
    EXPECT_EQ(mine.count, 1);
}

TEST_F(SimGpio, RejectsBadPinsAndFlags) {
    // Pins are numbered 0 to 31, so 32 is the first one out of range.
    EXPECT_EQ(gpio_pin_configure(kGpio0, 32, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_set(kGpio1, 40, 1), -EINVAL);
    EXPECT_EQ(gpio_pin_get(kGpio0, 255), -EINVAL);
    // Contradictory flags, such as both pulls or both initial levels, are refused; neither side
    // wins.
    EXPECT_EQ(gpio_pin_configure(kGpio0, 1, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(kGpio0, 1, GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH), -EINVAL);
    EXPECT_EQ(gpio_pin_interrupt_configure(kGpio0, 1, GPIO_INT_ENABLE | GPIO_INT_DISABLE), -EINVAL);
}

TEST_F(SimGpio, PinLogFileHasOneLinePerChange) {
    // Must be a writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/ferrule-pinlog-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(sim_gpio_log_to_file(path, false));
    gpio_pin_configure(kGpio1, 9, GPIO_OUTPUT_HIGH);
    gpio_pin_set(kGpio1, 9, 0);
    // The log is read while it is still in use, so each line must have reached the file as soon as
    // its change was made.
    std::ifstream file(path);
    long long ticks;
    std::string port;
    unsigned pin;
    int level;
    int expected[] = {1, 0};
    for (int want : expected) {
        // A line holds the tick, port name, pin number and new level, separated by white space.
        ASSERT_TRUE(file >> ticks >> port >> pin >> level);
        EXPECT_EQ(port, "gpio1");
        EXPECT_EQ(pin, 9u);
        EXPECT_EQ(level, want);
    }
    EXPECT_FALSE(sim_gpio_log_to_file("/nonexistent/dir/log", false));
    remove(path);
}
