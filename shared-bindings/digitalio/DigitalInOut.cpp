// digitalio.DigitalInOut(pin): argument checks and the Python view of a
// digital line; the board implementation does the driving.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"
#include "supervisor/port_heap.h"

namespace {

// Unchecked cast: the object must be a DigitalInOut. Python operations other than deinit reach it
// through live_self, which adds the deinit check.
digitalio_digitalinout_obj_t *self_of(ql_obj_t self_in) {
    return (digitalio_digitalinout_obj_t *)QL_OBJ_TO_PTR(self_in);
}

void check_for_deinit(digitalio_digitalinout_obj_t *self) {
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
}

digitalio_digitalinout_obj_t *live_self(ql_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    return self;
}

// Maps a driver result to a Python exception: a busy pin and an unsuitable pull raise, and OK
// returns. The raising calls do not come back, which is why the cases have no break.
void check_result(digitalinout_result_t result) {
    switch (result) {
        case DIGITALINOUT_OK:
            return;
        case DIGITALINOUT_PIN_BUSY:
            ql_raise_ValueError_varg(QL_ERROR_TEXT("%q in use"), (qstr)QL_QSTR_Pin);
        case DIGITALINOUT_INVALID_PULL:
            ql_arg_error_invalid(QL_QSTR_pull);
    }
}

// Compares by identity with the open-drain object; any other object selects push-pull.
digitalio_drive_mode_t drive_mode_of(ql_obj_t obj) {
    return obj == QL_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj) ? DRIVE_MODE_OPEN_DRAIN
                                                                        : DRIVE_MODE_PUSH_PULL;
}

// Takes exactly one positional argument and no keywords. The pin is validated before the object is
// allocated, so a refused argument leaves nothing behind.
ql_obj_t digitalinout_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 1, false));
    const mcu_pin_obj_t *pin = common_hal_digitalio_validate_pin(args[0]);
    digitalio_digitalinout_obj_t *self =
        (digitalio_digitalinout_obj_t *)ql_obj_malloc_helper(sizeof(digitalio_digitalinout_obj_t), type);
    // A line the driver refuses is not reported here: later operations act
    // on it as far as the driver allows.
    common_hal_digitalio_digitalinout_construct(self, pin);
    return QL_OBJ_FROM_PTR(self);
}

// Skips the deinit check, so calling it again on a closed line raises nothing at this level.
ql_obj_t digitalinout_obj_deinit(ql_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(self_of(self_in));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_obj_deinit);

// switch_to_output(value=False, drive_mode=DriveMode.PUSH_PULL)
ql_obj_t digitalinout_switch_to_output_fn(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    // The names index `parsed`, so their order must match allowed_args.
    enum { ARG_value, ARG_drive_mode };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_value, QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_drive_mode, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj)}},
    };
    digitalio_digitalinout_obj_t *self = live_self(args[0]);
    ql_arg_val_t parsed[2];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed_args, parsed);
    // Level and drive mode are handed over in one call, so Python can choose both together instead
    // of setting the direction and then correcting the rest.
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, parsed[ARG_value].u_bool,
                                                                    drive_mode_of(parsed[ARG_drive_mode].u_obj)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1, digitalinout_switch_to_output_fn);

// switch_to_input(pull=None)
ql_obj_t digitalinout_switch_to_input_fn(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pull, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}},
    };
    digitalio_digitalinout_obj_t *self = live_self(args[0]);
    ql_arg_val_t parsed[1];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 1, allowed_args, parsed);
    // validate_pull runs as an argument, so it has finished before the line is asked to change.
    // PULL_INVALID-style failures from the driver itself come back through check_result.
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, validate_pull(parsed[0].u_obj, QL_QSTR_pull)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1, digitalinout_switch_to_input_fn);

// Returns one of two shared objects, the same ones the setter compares against, so a value read
// here can be assigned back and scripts can compare with `is`.
ql_obj_t digitalinout_obj_get_direction(ql_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT
               ? QL_OBJ_FROM_PTR(&digitalio_direction_output_obj)
               : QL_OBJ_FROM_PTR(&digitalio_direction_input_obj);
}
QL_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_direction_obj, digitalinout_obj_get_direction);

// Assigning a direction also resets the other settings: input means no pull, output means low and
// push-pull. A line with a pull-up therefore loses it on direction = INPUT, even if it was an
// input already. The switch_to functions are the way to choose those settings in the same step.
ql_obj_t digitalinout_obj_set_direction(ql_obj_t self_in, ql_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (value == QL_OBJ_FROM_PTR(&digitalio_direction_input_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == QL_OBJ_FROM_PTR(&digitalio_direction_output_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        ql_arg_error_invalid(QL_QSTR_direction);
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_direction_obj, digitalinout_obj_set_direction);

// Has no direction check, so an output can be read as well as an input.
ql_obj_t digitalinout_obj_get_value(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_digitalio_digitalinout_get_value(live_self(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_value_obj, digitalinout_obj_get_value);

// The direction is tested first, so assigning to an input raises AttributeError and leaves the
// line alone. The value goes by Python truth: 5 sets the line high, 0 or an empty list sets it
// low.
ql_obj_t digitalinout_obj_set_value(ql_obj_t self_in, ql_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ql_raise_AttributeError(QL_ERROR_TEXT("Cannot set value when direction is input."));
    }
    common_hal_digitalio_digitalinout_set_value(self, ql_obj_is_true(value));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_value_obj, digitalinout_obj_set_value);

// Shared gate for reading and writing drive_mode, which has meaning only on an output. The deinit
// check comes first, because asking a closed line for its direction would be pointless.
digitalio_digitalinout_obj_t *live_output(ql_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ql_raise_AttributeError(QL_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

ql_obj_t digitalinout_obj_get_drive_mode(ql_obj_t self_in) {
    return common_hal_digitalio_digitalinout_get_drive_mode(live_output(self_in)) == DRIVE_MODE_OPEN_DRAIN
               ? QL_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
               : QL_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj);
}
QL_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_drive_mode_obj, digitalinout_obj_get_drive_mode);

// Changes only the drive mode and passes no level, unlike switch_to_output, which sets both.
ql_obj_t digitalinout_obj_set_drive_mode(ql_obj_t self_in, ql_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_output(self_in);
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode_of(value)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_drive_mode_obj, digitalinout_obj_set_drive_mode);

// Counterpart of live_output for pull: a closed line raises the deinit error, an output raises
// AttributeError, and only an input gets through.
digitalio_digitalinout_obj_t *live_input(ql_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        ql_raise_AttributeError(QL_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

ql_obj_t digitalinout_obj_get_pull(ql_obj_t self_in) {
    return digitalio_pull_to_obj(common_hal_digitalio_digitalinout_get_pull(live_input(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_pull_obj, digitalinout_obj_get_pull);

// The line's state is checked before the value, so on an output even a bad pull object gives the
// direction error.
ql_obj_t digitalinout_obj_set_pull(ql_obj_t self_in, ql_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_input(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value, QL_QSTR_pull)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_pull_obj, digitalinout_obj_set_pull);

// Builds a property from a getter and setter found by name: PROPERTY(pull) needs
// digitalinout_get_pull_obj and digitalinout_set_pull_obj to exist already and defines
// digitalinout_pull_property. The last slot is None, so the attribute cannot be deleted.
#define PROPERTY(name)                                                                                        \
    const ql_obj_property_t digitalinout_##name##_property = {                                               \
        {&ql_type_property},                                                                                  \
        {QL_OBJ_FROM_PTR(&digitalinout_get_##name##_obj), QL_OBJ_FROM_PTR(&digitalinout_set_##name##_obj), \
         QL_CONST_NONE}}

PROPERTY(direction);
PROPERTY(value);
PROPERTY(drive_mode);
PROPERTY(pull);

const ql_rom_map_elem_t digitalio_digitalinout_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_deinit), QL_OBJ_FROM_PTR(&digitalinout_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&ferrule_identity_obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&default___exit___obj)},
    {ql_obj_new_qstr(QL_QSTR_switch_to_output), QL_OBJ_FROM_PTR(&digitalinout_switch_to_output_obj)},
    {ql_obj_new_qstr(QL_QSTR_switch_to_input), QL_OBJ_FROM_PTR(&digitalinout_switch_to_input_obj)},
    {ql_obj_new_qstr(QL_QSTR_direction), QL_OBJ_FROM_PTR(&digitalinout_direction_property)},
    {ql_obj_new_qstr(QL_QSTR_value), QL_OBJ_FROM_PTR(&digitalinout_value_property)},
    {ql_obj_new_qstr(QL_QSTR_drive_mode), QL_OBJ_FROM_PTR(&digitalinout_drive_mode_property)},
    {ql_obj_new_qstr(QL_QSTR_pull), QL_OBJ_FROM_PTR(&digitalinout_pull_property)},
};
QL_DEFINE_CONST_DICT(digitalio_digitalinout_locals_dict, digitalio_digitalinout_locals_dict_table);

} // namespace

// The special-accessors flag accompanies the four properties in the table, as it does for SPI's
// frequency.
QL_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, QL_QSTR_DigitalInOut, QL_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         digitalinout_make_new, locals_dict, &digitalio_digitalinout_locals_dict);

// Turns a Pin into a configured line object for firmware code. *owns_pin ends up true only when a
// new object is returned; None and every error leave it false, so the caller knows whether it has
// a line to deinit. With allow_none, None is returned as None and the caller must test for it.
ql_obj_t digitalinout_protocol_from_pin(ql_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin) {
    *owns_pin = false;
    if (allow_none && obj == QL_CONST_NONE) {
        return QL_CONST_NONE;
    }
    // The match is exact: anything but a Pin is refused with TypeError, including a ready-made
    // DigitalInOut.
    if (!ql_obj_is_exact_type(obj, &mcu_pin_type)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%q' object does not support '%q'"), (qstr)ql_obj_get_type(obj)->name,
                                (qstr)QL_QSTR_DigitalInOut);
    }
    const mcu_pin_obj_t *pin = allow_none ? validate_obj_is_free_pin_or_none(obj, arg_name)
                                          : validate_obj_is_free_pin(obj, arg_name);
    if (pin == nullptr) {
        return QL_CONST_NONE;
    }
    digitalio_digitalinout_obj_t *self;
    // Chooses where the object lives. port_malloc hands back raw memory and signals failure with
    // nullptr, so this branch tests the result, clears it and sets the type by hand; the other
    // branch passes the type to the allocator.
    if (use_port_allocation) {
        self = (digitalio_digitalinout_obj_t *)port_malloc(sizeof(digitalio_digitalinout_obj_t), false);
        if (self == nullptr) {
            ql_raise_ValueError_varg(QL_ERROR_TEXT("%q init failed"), arg_name);
        }
        memset(self, 0, sizeof *self);
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = (digitalio_digitalinout_obj_t *)ql_obj_malloc_helper(sizeof(digitalio_digitalinout_obj_t),
                                                                   &digitalio_digitalinout_type);
    }
    *owns_pin = true;
    // Unlike the Python constructor, this one treats a refused line as an error. The port block is
    // freed and *owns_pin cleared before the raise, since nothing after the raise runs and the
    // caller never receives the pointer.
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        if (use_port_allocation) {
            port_free(self);
        }
        *owns_pin = false;
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q init failed"), arg_name);
    }
    return QL_OBJ_FROM_PTR(self);
}

// This and the two functions below are for firmware code holding an object from
// digitalinout_protocol_from_pin. They cast without checking, so a None result must be filtered
// out before calling them.
void digitalinout_deinit(ql_obj_t obj) {
    common_hal_digitalio_digitalinout_deinit(self_of(obj));
}

// Takes the C drive-mode value directly and raises no Python exception from the driver's result.
void digitalinout_switch_to_output(ql_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    common_hal_digitalio_digitalinout_switch_to_output(self_of(obj), value, drive_mode);
}

// Does not test the direction as the Python setter does; the caller should have switched the line
// to output first.
void digitalinout_set_value(ql_obj_t obj, bool value) {
    common_hal_digitalio_digitalinout_set_value(self_of(obj), value);
}
