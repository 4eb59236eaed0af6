/*
 * Simulates a hand-turned knob by driving GPIO pins. Each attached encoder is an entry in one
 * shared list, found by the port and pin of contact A, and remembers its place in the four-step
 * cycle. A turn walks that cycle one contact change at a time and hands each level to the GPIO
 * model.
 */
#include <vector>

#include "sim/devices/encoder/sim_encoder.h"
#include "sim/devices/gpio/sim_gpio.h"

namespace {

struct Encoder {
    const device *port_a;
    gpio_pin_t pin_a;
    const device *port_b;
    gpio_pin_t pin_b;
    int phase;  // index into kForward
};

// (A << 1) | B in forward order, starting at the detent.
constexpr int kForward[4] = {3, 1, 0, 2};

// Allocated once and never freed, so the list stays usable while static objects are destroyed.
std::vector<Encoder> &encoders() {
    static std::vector<Encoder> &all = *new std::vector<Encoder>;
    return all;
}

Encoder *find(const device *port_a, gpio_pin_t pin_a) {
    for (Encoder &e : encoders()) {
        if (e.port_a == port_a && e.pin_a == pin_a) return &e;
    }
    return nullptr;
}

// A closed contact grounds the pin; an open one lets the pull-up decide.
void contact(const device *port, gpio_pin_t pin, int level) { sim_gpio_drive(port, pin, level == 0 ? 0 : -1); }

}  // namespace

void sim_encoder_attach(const struct device *port_a, gpio_pin_t pin_a, const struct device *port_b,
                        gpio_pin_t pin_b) {
    sim_encoder_detach(port_a, pin_a);
    encoders().push_back(Encoder{port_a, pin_a, port_b, pin_b, 0});
    contact(port_a, pin_a, 1);
    contact(port_b, pin_b, 1);
}

bool sim_encoder_turn(const struct device *port_a, gpio_pin_t pin_a, int quarters, int bounces) {
    Encoder *e = find(port_a, pin_a);
    if (e == nullptr) return false;
    int step = quarters >= 0 ? 1 : -1;
    for (int n = 0; n != quarters; n += step) {
        int from = kForward[e->phase];
        // Adding 4 keeps the index from going negative: from phase 0, one step backward gives 3,
        // so the levels go from 11 to 10.
        e->phase = (e->phase + step + 4) % 4;
        int to = kForward[e->phase];
        // Neighbouring phases differ in one bit: from 3 to 1 the XOR is 2, so A moves, to 1 >> 1 =
        // 0.
        bool a_changes = ((from ^ to) & 2) != 0;
        const device *port = a_changes ? e->port_a : e->port_b;
        gpio_pin_t pin = a_changes ? e->pin_a : e->pin_b;
        int level = a_changes ? to >> 1 : to & 1;
        for (int b = 0; b < bounces; ++b) {
            contact(port, pin, level);
            contact(port, pin, !level);
        }
        contact(port, pin, level);
    }
    return true;
}

bool sim_encoder_detach(const struct device *port_a, gpio_pin_t pin_a) {
    auto &all = encoders();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->port_a == port_a && it->pin_a == pin_a) {
            all.erase(it);
            return true;
        }
    }
    return false;
}
