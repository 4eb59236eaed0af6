// digitalio.DigitalInOut and the operations its implementation provides.
#pragma once

#include "common-hal/digitalio/DigitalInOut.h"
#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "shared-bindings/digitalio/Direction.h"

extern const ql_obj_type_t digitalio_digitalinout_type;
extern const ql_obj_dict_t digitalio_module_globals;

// Expected failures of the implementation; the binding turns each into one
// exception.
enum digitalinout_result_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
};

const mcu_pin_obj_t *common_hal_digitalio_validate_pin(ql_obj_t obj);
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);

// For modules that take an optional control pin (display buses, SD-card
// chip select): a new DigitalInOut on `obj` that the caller owns, or None
// when allow_none and obj is None.  With use_port_allocation the record
// comes from the port heap so that it can outlive the VM.
ql_obj_t digitalinout_protocol_from_pin(ql_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin);
void digitalinout_deinit(ql_obj_t obj);
void digitalinout_switch_to_output(ql_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
void digitalinout_set_value(ql_obj_t obj, bool value);
