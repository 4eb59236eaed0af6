// A quadrature rotary encoder wired to two pins with pull-ups: each
// contact either grounds its pin or lets it go.  At rest (a detent) both
// contacts are open, so both pins read high.  Turning forward one detent
// walks the levels (A, B) through 11, 01, 00, 10, 11 — A leads — and
// backward through the reverse; each contact change can bounce.
#pragma once

#include <zephyr/drivers/gpio.h>

// Wires an encoder to the pins (replacing one already on pin A) and lets
// both contacts open.
void sim_encoder_attach(const struct device *port_a, gpio_pin_t pin_a, const struct device *port_b,
                        gpio_pin_t pin_b);
// Moves `quarters` single contact changes (4 per detent; negative turns
// backward).  Each change chatters `bounces` times (flips back and forth)
// before it settles.  False when no encoder is on pin A.
bool sim_encoder_turn(const struct device *port_a, gpio_pin_t pin_a, int quarters, int bounces);
bool sim_encoder_detach(const struct device *port_a, gpio_pin_t pin_a);
