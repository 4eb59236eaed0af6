// microcontroller.Pin and the checks every module that takes pins uses.
//
// Pin ownership: the board implementation defines the six hooks below.  A
// constructor claims the pins it validated, deinit resets them, display
// buses mark the pins that must outlive the VM, and the supervisor resets
// all pins at start-up and after each VM run.
#pragma once

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"
#include "py/objdict.h"

extern const ql_obj_type_t mcu_pin_type;
// The globals of microcontroller.pin (the 64 pins in port and line order)
// and of board; both are board tables.
extern const ql_obj_dict_t mcu_pin_globals;
extern const ql_obj_dict_t board_module_globals;

// obj must be exactly a Pin (TypeError naming arg_name otherwise).
const mcu_pin_obj_t *validate_obj_is_pin(ql_obj_t obj, qstr arg_name);
// The same, and the pin must be free (ValueError "<name> in use").
const mcu_pin_obj_t *validate_obj_is_free_pin(ql_obj_t obj, qstr arg_name);
// None gives null; otherwise as validate_obj_is_free_pin.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ql_obj_t obj, qstr arg_name);
// Null passes; a pin in use raises ValueError "<name> in use".
void assert_pin_free(const mcu_pin_obj_t *pin);

// The pin's name: the first board name bound to it, else its
// microcontroller.pin name.  *package is 0 for board names and
// QL_QSTR_microcontroller otherwise; *module is QL_QSTR_board or QL_QSTR_pin.
// A pin in neither table gives module 0 and the name Pin.
void common_hal_mcu_pin_names(const mcu_pin_obj_t *pin, qstr *package, qstr *module, qstr *name);

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void claim_pin(const mcu_pin_obj_t *pin);
void reset_pin(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void reset_all_pins();
