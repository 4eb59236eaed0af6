// The simulated GPIO ports gpio0 and gpio1 (32 pins each), seen from the
// outside: what the board's wiring drives into the pins, the levels they
// show, and a log of every level change.
//
// The electrical model is deliberately small: a pin's level is what its
// push-pull output drives, else what the outside drives, else its pull
// resistor, else it keeps its last level.  `resolve_level` in gpio.cpp is
// the one place that decides this.
//
// The status LED is gpio0 pin 12, lit when the pin is low.
#pragma once

#include <zephyr/drivers/gpio.h>

#include <cstdint>
#include <vector>

inline constexpr int SIM_GPIO_PINS = 32;
inline constexpr gpio_pin_t SIM_STATUS_LED_PIN = 12;  // on gpio0

struct sim_gpio_change {
    int64_t ticks;  // uptime in RTOS ticks
    const struct device *port;
    gpio_pin_t pin;
    int level;  // the new physical level, 0 or 1
};

// Drives `pin` from outside to `level` (0 or 1), or lets go of it with -1.
// A resulting level change fires the pin's interrupt callbacks (in interrupt
// context, on the calling thread).
void sim_gpio_drive(const struct device *port, gpio_pin_t pin, int level);
// The physical level of the pin, 0 or 1.
int sim_gpio_level(const struct device *port, gpio_pin_t pin);
// The flags of the pin's last gpio_pin_configure.
gpio_flags_t sim_gpio_flags(const struct device *port, gpio_pin_t pin);

// The most recent level changes (up to a few thousand), oldest first.
std::vector<sim_gpio_change> sim_gpio_log();
void sim_gpio_log_clear();
// Also writes each change to `path` as a line "TICKS PORT PIN LEVEL",
// e.g. "123456 gpio0 12 0".  False if the file cannot be opened.
bool sim_gpio_log_to_file(const char *path, bool append);

// Every pin unconfigured, floating and low; callbacks removed; log emptied.
void sim_gpio_reset();
