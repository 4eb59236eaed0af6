// The quadrature decoder shared by every encoder implementation.
//
// A state is the two pins' levels, (A << 1) | B.  Each change to a
// neighbouring state moves sub_count by one in the direction of rotation;
// unchanged levels and impossible double changes count nothing.  A detent
// is counted when |sub_count| reaches the divisor (4: a full quadrature
// cycle; 2 and 1 count half and quarter cycles).
#pragma once

#include <stdint.h>

#include "common-hal/rotaryio/IncrementalEncoder.h"

void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t quiescent_state);
void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state);
