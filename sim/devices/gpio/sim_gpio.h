// The simulated GPIO ports gpio0 and gpio1 (32 pins each), seen from the
// outside: what the board's wiring drives into the pins, the levels they
// show, and a log of every level change.
//
// The electrical model is deliberately small: a pin's level is what its
// output drives (push-pull: either level; open drain: only low, open
// source: only high), else what the outside drives, else its pull
// resistor, else it keeps its last level.  `resolve_level` in gpio.cpp is
// the one place that decides this.  When the pin's driver and the outside
// drive opposite levels the pin's driver wins and the fight is flagged: a
// log entry marked as a conflict, a count per pin and an RTOS log line.
//
// The status LED is gpio0 pin 12, lit when the pin is low.
#pragma once

#include <zephyr/drivers/gpio.h>

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int SIM_GPIO_PINS = 32;
inline constexpr gpio_pin_t SIM_STATUS_LED_PIN = 12;  // on gpio0

struct sim_gpio_change {
    int64_t ticks;  // uptime in RTOS ticks
    const struct device *port;
    gpio_pin_t pin;
    int level;  // the new physical level, 0 or 1
    bool conflict;  // the pin and the outside drive opposite levels
};

// Driver calls that can be made to fail.
enum sim_gpio_op { SIM_GPIO_CONFIGURE = 0, SIM_GPIO_SET = 1, SIM_GPIO_GET = 2 };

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
// e.g. "123456 gpio0 12 0" (see sim_gpio_format_change).  False if the file
// cannot be opened.
bool sim_gpio_log_to_file(const char *path, bool append);

// Device models that listen to a line (an SPI chip select, say): `fn` runs
// with the irq lock held after every level change of the pin, before its
// interrupt callbacks.  Watchers survive sim_gpio_reset.
using sim_gpio_watch_fn = void (*)(void *context, int level);
void sim_gpio_watch(const struct device *port, gpio_pin_t pin, sim_gpio_watch_fn fn, void *context);
void sim_gpio_unwatch(sim_gpio_watch_fn fn, void *context);

// How many times the pin began driving against the outside.
uint32_t sim_gpio_conflicts(const struct device *port, gpio_pin_t pin);

// Fault injection: makes `op` on the pin fail with -rtos_errno (0 heals
// it).  A port that is not ready fails device_is_ready().
void sim_gpio_inject_error(const struct device *port, gpio_pin_t pin, sim_gpio_op op, int rtos_errno);
void sim_gpio_set_ready(const struct device *port, bool ready);

// One log entry as a line "TICKS PORT PIN LEVEL", with " conflict" appended
// when flagged.
std::string sim_gpio_format_change(const sim_gpio_change &change);

// Every pin unconfigured, floating and low, healed and its count cleared;
// ports ready; callbacks removed; log emptied.
void sim_gpio_reset();
