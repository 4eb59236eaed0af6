/*
 * Checks brightness scaling as a pure function, then the status LED as seen on a simulated GPIO
 * pin. The pin is only on or off, so a colour lights it when something is left of it after
 * scaling. Colour and brightness outlive a test, so set-up and tear-down put them back to black
 * and 255.
 */
#include <gtest/gtest.h>

#include "sim/devices/gpio/sim_gpio.h"
#include "supervisor/shared/status_leds.h"

namespace {

TEST(ColorBrightness, ScalesEachChannelRoundingDown) {
    struct Case {
        uint32_t color;
        uint8_t brightness;
        uint32_t scaled;
    };
    // For 0x123456 at 128, the channels 18, 52 and 86 times 128 / 255 give 9.04, 26.1 and 43.2,
    // kept as 0x09, 0x1A and 0x2B.
    const Case cases[] = {
        {0x303000, 5, 0x000000}, // 48 * 5 / 255 < 1
        {0x303000, 6, 0x010100},
        {0xFFFFFF, 255, 0xFFFFFF},
        {0xFFFFFF, 0, 0x000000},
        {0x123456, 128, 0x091A2B},
        {0x0000FF, 1, 0x000001},
        {0xFF0000, 254, 0xFE0000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(color_brightness(c.color, c.brightness), c.scaled)
            << std::hex << c.color << " at " << std::dec << int(c.brightness);
    }
}

const device *led_port() {
    return DEVICE_DT_GET(DT_NODELABEL(gpio0));
}

// The LED is active low.
bool led_lit() {
    return sim_gpio_level(led_port(), SIM_STATUS_LED_PIN) == 0;
}

class StatusLed : public ::testing::Test {
protected:
    void SetUp() override {
        sim_gpio_reset();
        set_status_brightness(255);
        new_status_color(0);
        status_led_init();
    }
    void TearDown() override {
        new_status_color(0);
        status_led_deinit();
        set_status_brightness(255);
    }
};

TEST_F(StatusLed, AnyColourThatSurvivesScalingLightsIt) {
    EXPECT_FALSE(led_lit());
    EXPECT_TRUE(sim_gpio_flags(led_port(), SIM_STATUS_LED_PIN) & GPIO_OUTPUT);
    new_status_color(0x303000);
    EXPECT_TRUE(led_lit());
    new_status_color(0);
    EXPECT_FALSE(led_lit());

    set_status_brightness(5);
    new_status_color(0x303000);
    EXPECT_FALSE(led_lit()) << "scaled to black";
    // Going through black makes the next request a change of colour; without a change the new
    // brightness would not reach the pin.
    new_status_color(0);
    set_status_brightness(6);
    new_status_color(0x303000);
    EXPECT_TRUE(led_lit());
}

TEST_F(StatusLed, BrightnessChangesWaitForTheNextColour) {
    new_status_color(0x303000);
    set_status_brightness(0);
    new_status_color(0x303000); // the same colour: nothing is written
    EXPECT_TRUE(led_lit());
    // A different colour is written, now scaled by 0 to black.
    new_status_color(0x300000);
    EXPECT_FALSE(led_lit());
}

TEST_F(StatusLed, InitShowsTheColourAskedForWhileReleased) {
    status_led_deinit();
    new_status_color(0x003000);
    EXPECT_FALSE(led_lit()) << "a released pin is left alone";
    status_led_init();
    EXPECT_TRUE(led_lit());
}

} // namespace
