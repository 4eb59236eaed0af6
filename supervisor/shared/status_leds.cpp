#include "supervisor/shared/status_leds.h"

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>

// Pin P0_12.
inline constexpr gpio_pin_t STATUS_LED_PIN = 12;
// No colour equals it: the pin state is unknown, so the next colour is
// written whatever it is.
inline constexpr uint32_t UNKNOWN_COLOR = 0x1000000;

static uint32_t current_status_color = 0;
static uint8_t rgb_status_brightness = 255;
static bool status_led_init_in_progress = false;
static bool status_led_initialized = false;

static const struct device *status_led_port() {
    return DEVICE_DT_GET(DT_NODELABEL(gpio0));
}

void status_led_init() {
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    gpio_pin_configure(status_led_port(), STATUS_LED_PIN, GPIO_OUTPUT);
    status_led_initialized = true;
    uint32_t color = current_status_color;
    current_status_color = UNKNOWN_COLOR;
    new_status_color(color);
    status_led_init_in_progress = false;
}

void status_led_deinit() {
    // The line keeps its level, as a released pin does on this board.
    status_led_initialized = false;
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    const uint32_t scaled = color_brightness(rgb, rgb_status_brightness);
    current_status_color = rgb;
    if (status_led_initialized) {
        // Active low: driving the line low lights the LED.
        gpio_pin_set_raw(status_led_port(), STATUS_LED_PIN, scaled != 0 ? 0 : 1);
    }
}

uint32_t color_brightness(uint32_t color, uint8_t brightness) {
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t channel = (color >> shift) & 0xFF;
        result |= (channel * brightness / 255) << shift;
    }
    return result;
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
}

uint8_t get_status_brightness() {
    return rgb_status_brightness;
}
