// rotaryio.IncrementalEncoder and the operations of its implementation.
#pragma once

#include "common-hal/rotaryio/IncrementalEncoder.h"
#include "py/obj.h"
#include "py/objdict.h"

// Type and module dictionary are both const and only declared here, so every file that includes
// this header refers to the same two objects.
extern const ql_obj_type_t rotaryio_incrementalencoder_type;
extern const ql_obj_dict_t rotaryio_module_globals;

// 0, or the RTOS's negative errno (the object is then deinitialised).
int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b);
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
// Reports true after a construct that returned nonzero, because a failed construct leaves the
// object deinitialised.
bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self);
// Position and divisor both travel as ql_int_t, which is signed, so a position below zero can be
// passed in and read back.
ql_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, ql_int_t position);
ql_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ql_int_t divisor);
