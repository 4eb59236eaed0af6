/*
 * Turns successive pin states into a position by looking up each old and new pair in a table and
 * summing the steps until they reach the divisor. Init must run before the first update, which
 * compares against its state, and the divisor must be set separately.
 */
#include "shared-module/rotaryio/__init__.h"

// Indexed by (old state << 2) | new state.
static const int8_t transitions[16] = {
    0,  -1, +1, 0,  // from 0
    +1, 0,  0,  -1, // from 1
    -1, 0,  0,  +1, // from 2
    0,  +1, -1, 0,  // from 3
};

void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t quiescent_state) {
    self->state = quiescent_state & 0x3;
    self->sub_count = 0;
    self->position = 0;
}

void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state) {
    new_state &= 0x3;
    uint8_t old_state = self->state;
    self->state = new_state;
    self->sub_count += transitions[(old_state << 2) | new_state];
    if (self->sub_count >= self->divisor) {
        self->position = self->position + 1;
        // Restarting at zero means a reversal needs a full divisor of steps before position moves
        // back.
        self->sub_count = 0;
    } else if (self->sub_count <= -self->divisor) {
        self->position = self->position - 1;
        self->sub_count = 0;
    }
}
