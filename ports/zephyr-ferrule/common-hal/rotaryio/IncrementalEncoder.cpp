// IncrementalEncoder over GPIO interrupts on both edges of both pins.
#include <zephyr/drivers/gpio.h>

#include <errno.h>

#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"
#include "shared-module/rotaryio/__init__.h"

// Interrupt context.
static void pin_changed(const struct device *, struct gpio_callback *cb, gpio_port_pins_t) {
    // The driver passes back only the callback member, so CONTAINER_OF steps from it to the
    // enclosing record, which names the encoder. This works alike for callback_a and callback_b.
    rotaryio_incrementalencoder_obj_t *self = CONTAINER_OF(cb, rotaryio_pin_callback_t, callback)->encoder;
    // An interrupt that arrives once deinit has cleared the pins finds null here and leaves the
    // counters alone.
    if (self->pin_a == nullptr) {
        return;
    }
    int a = gpio_pin_get(self->pin_a->port, self->pin_a->number);
    int b = gpio_pin_get(self->pin_b->port, self->pin_b->number);
    // A failed read gives a negative errno; the sample is dropped, since shifting it into the
    // state would corrupt both bits.
    if (a < 0 || b < 0) {
        return;
    }
    // A goes to bit 1 and B to bit 0, so A high with B low gives 2.
    shared_module_softencoder_state_update(self, (uint8_t)((a << 1) | b));
}

// Sets one pin up; 0 or a negative errno.
static int set_up_pin(rotaryio_incrementalencoder_obj_t *self, const mcu_pin_obj_t *pin,
                      rotaryio_pin_callback_t *record) {
    int result = gpio_pin_configure(pin->port, pin->number, GPIO_INPUT | GPIO_PULL_UP);
    if (result != 0) {
        return result;
    }
    // The encoder pointer is filled in before the callback is added, because pin_changed follows
    // it at once.
    record->encoder = self;
    gpio_init_callback(&record->callback, pin_changed, BIT(pin->number));
    return gpio_add_callback(pin->port, &record->callback);
}

int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    // The pins are stored before anything can fail: deinit, which cleans up the failure paths,
    // uses them and treats a null pin_a as nothing to do.
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    // One full quadrature cycle (00, 01, 11, 10 and back to 00) has four transitions, so by
    // default a cycle counts as one step.
    self->divisor = 4;
    if (!device_is_ready(pin_a->port) || !device_is_ready(pin_b->port)) {
        common_hal_rotaryio_incrementalencoder_deinit(self);
        return -ENODEV;
    }
    // Each step runs only if those before it succeeded, so `result` keeps the first error. Both
    // callbacks are installed before either pin's interrupt is switched on.
    int result = set_up_pin(self, pin_a, &self->callback_a);
    if (result == 0) {
        result = set_up_pin(self, pin_b, &self->callback_b);
    }
    if (result == 0) {
        result = gpio_pin_interrupt_configure(pin_a->port, pin_a->number, GPIO_INT_EDGE_BOTH);
    }
    if (result == 0) {
        result = gpio_pin_interrupt_configure(pin_b->port, pin_b->number, GPIO_INT_EDGE_BOTH);
    }
    if (result != 0) {
        common_hal_rotaryio_incrementalencoder_deinit(self);
        return result;
    }
    int a = gpio_pin_get(pin_a->port, pin_a->number);
    int b = gpio_pin_get(pin_b->port, pin_b->number);
    // Comparing with 1 turns a failed read into a 0 bit: a = 1 and b = -5 give state 2.
    shared_module_softencoder_state_init(self, (uint8_t)(((a == 1) << 1) | (b == 1)));
    claim_pin(pin_a);
    claim_pin(pin_b);
    return 0;
}

bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}

void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    // Makes a second deinit do nothing.
    if (self->pin_a == nullptr) {
        return;
    }
    // Interrupts off and callbacks gone before the record can be freed.
    gpio_pin_interrupt_configure(self->pin_a->port, self->pin_a->number, GPIO_INT_DISABLE);
    gpio_pin_interrupt_configure(self->pin_b->port, self->pin_b->number, GPIO_INT_DISABLE);
    gpio_remove_callback(self->pin_a->port, &self->callback_a.callback);
    gpio_remove_callback(self->pin_b->port, &self->callback_b.callback);
    reset_pin(self->pin_a);
    reset_pin(self->pin_b);
    // Cleared last, since the calls above still need the ports and line numbers.
    self->pin_a = nullptr;
    self->pin_b = nullptr;
}

ql_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self) {
    return self->position;
}

void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self,
                                                         ql_int_t position) {
    self->position = position;
}

ql_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self) {
    return self->divisor;
}

void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ql_int_t divisor) {
    // Kept in eight bits, so only values from -128 to 127 are stored unchanged.
    self->divisor = (int8_t)divisor;
}
