/* GPIO controllers: 32 pins per port, configured and driven by pin number.
 * "Logical" values honour GPIO_ACTIVE_LOW; the _raw calls use the physical
 * level. */
#ifndef ZEPHYR_DRIVERS_GPIO_H
#define ZEPHYR_DRIVERS_GPIO_H

#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/slist.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

/* The zero-valued flags here are defaults and cannot be tested with a mask. The line bit means
   something only together with GPIO_SINGLE_ENDED: open drain is 2 | 4 = 6, open source is 2 | 0 =
   2. */
#define GPIO_ACTIVE_HIGH (0 << 0)
#define GPIO_ACTIVE_LOW (1 << 0)
#define GPIO_SINGLE_ENDED (1 << 1)
#define GPIO_PUSH_PULL (0 << 1)
#define GPIO_LINE_OPEN_DRAIN (1 << 2)
#define GPIO_LINE_OPEN_SOURCE (0 << 2)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_OPEN_SOURCE (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_SOURCE)
#define GPIO_PULL_UP (1 << 4)
#define GPIO_PULL_DOWN (1 << 5)

#define GPIO_DISCONNECTED 0
#define GPIO_INPUT (1 << 16)
#define GPIO_OUTPUT (1 << 17)
/* The initial level is physical unless GPIO_OUTPUT_INIT_LOGICAL is also set. On an active-low pin
   GPIO_OUTPUT_ACTIVE therefore starts the line physically low, while GPIO_OUTPUT_HIGH starts it
   high. */
#define GPIO_OUTPUT_INIT_LOW (1 << 18)
#define GPIO_OUTPUT_INIT_HIGH (1 << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1 << 20)
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

#define GPIO_INT_DISABLE (1 << 21)
#define GPIO_INT_ENABLE (1 << 22)
#define GPIO_INT_LEVELS_LOGICAL (1 << 23)
/* With this bit the LOW_0 and HIGH_1 flags name the level an edge arrives at; without it they name
   the level that triggers. Both together give either edge. */
#define GPIO_INT_EDGE (1 << 24)
#define GPIO_INT_LOW_0 (1 << 25)
#define GPIO_INT_HIGH_1 (1 << 26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)
#define GPIO_INT_LEVEL_LOW (GPIO_INT_ENABLE | GPIO_INT_LOW_0)
#define GPIO_INT_LEVEL_HIGH (GPIO_INT_ENABLE | GPIO_INT_HIGH_1)
/* Logical forms follow the pin's polarity: on an active-low pin, going to inactive is a physical
   rising edge, although the macro builds on the falling one. */
#define GPIO_INT_EDGE_TO_INACTIVE (GPIO_INT_EDGE_FALLING | GPIO_INT_LEVELS_LOGICAL)
#define GPIO_INT_EDGE_TO_ACTIVE (GPIO_INT_EDGE_RISING | GPIO_INT_LEVELS_LOGICAL)
#define GPIO_INT_LEVEL_INACTIVE (GPIO_INT_LEVEL_LOW | GPIO_INT_LEVELS_LOGICAL)
#define GPIO_INT_LEVEL_ACTIVE (GPIO_INT_LEVEL_HIGH | GPIO_INT_LEVELS_LOGICAL)

struct gpio_callback;
/* Runs in interrupt context; `pins` are the pins of the port that fired. */
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb,
                                        gpio_port_pins_t pins);

/* `pin_mask` holds one bit per pin, not a pin number: pin 5 is 1 << 5 = 0x20. The handler gets
   this record's address, so a caller can embed it in a larger structure and recover that from
   `cb`. */
struct gpio_callback {
    sys_snode_t node;
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

struct gpio_dt_spec {
    const struct device *port;
    gpio_pin_t pin;
    gpio_flags_t dt_flags;
};

/* Each returns 0 or a negative errno (-EINVAL for a pin out of range or
 * contradictory flags). */
int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_toggle(const struct device *port, gpio_pin_t pin);
/* 1 or 0, or a negative errno. */
int gpio_pin_get(const struct device *port, gpio_pin_t pin);
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin);
int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);

/* Call this before gpio_add_callback. Running it on a record still linked into a list clears
   `next` and cuts off the entries behind it. */
static inline void gpio_init_callback(struct gpio_callback *callback, gpio_callback_handler_t handler,
                                      gpio_port_pins_t pin_mask) {
    callback->node.next = NULL;
    callback->handler = handler;
    callback->pin_mask = pin_mask;
}
int gpio_add_callback(const struct device *port, struct gpio_callback *callback);
int gpio_remove_callback(const struct device *port, struct gpio_callback *callback);

/* Flags are merged by OR, so `extra_flags` can add to the spec's flags but not remove any:
   GPIO_ACTIVE_LOW with GPIO_OUTPUT_ACTIVE gives 0x1 | 0x1A0000 = 0x1A0001. */
static inline int gpio_pin_configure_dt(const struct gpio_dt_spec *spec, gpio_flags_t extra_flags) {
    return gpio_pin_configure(spec->port, spec->pin, spec->dt_flags | extra_flags);
}
/* `value` is logical. `dt_flags` is not passed on here, so the polarity has to come from an
   earlier gpio_pin_configure_dt. */
static inline int gpio_pin_set_dt(const struct gpio_dt_spec *spec, int value) {
    return gpio_pin_set(spec->port, spec->pin, value);
}
static inline int gpio_pin_get_dt(const struct gpio_dt_spec *spec) {
    return gpio_pin_get(spec->port, spec->pin);
}

#ifdef __cplusplus
}
#endif

#endif
