// rotaryio.IncrementalEncoder(pin_a, pin_b, divisor=4)
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "py/argcheck.h"
#include "py/mem.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

// Gate for the position and divisor accessors, which must not touch an encoder after deinit. It
// raises instead of returning null, so callers use the result directly.
rotaryio_incrementalencoder_obj_t *live_self(ql_obj_t self_in) {
    rotaryio_incrementalencoder_obj_t *self = (rotaryio_incrementalencoder_obj_t *)QL_OBJ_TO_PTR(self_in);
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Checks the arguments and both pins before allocating, so a wrong or busy pin raises with no
// record created. Construction comes next and the divisor last.
ql_obj_t encoder_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pin_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_pin_b, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_divisor, QL_ARG_INT, {.u_int = 4}},
    };
    // Parsed values are used by position: 0 is pin_a, 1 is pin_b and 2 is divisor. Reordering the
    // table means changing these indexes too.
    ql_arg_val_t parsed[3];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed_args, parsed);
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(parsed[0].u_obj, QL_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(parsed[1].u_obj, QL_QSTR_pin_b);
    // The finaliser takes the interrupt callbacks away before the record is
    // reused.
    rotaryio_incrementalencoder_obj_t *self = (rotaryio_incrementalencoder_obj_t *)ql_obj_malloc_with_finaliser_helper(
        sizeof(rotaryio_incrementalencoder_obj_t), type);
    int result = common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b);
    // A failure comes back as a negated errno, so -5 becomes OSError(5). The record already has
    // its finaliser by now, so deinit can later run on one whose construction failed.
    if (result < 0) {
        ql_raise_OSError(-result);
    }
    // Uses the same call as the divisor property, so the constructor and later assignments go
    // through one path.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, parsed[2].u_int);
    return QL_OBJ_FROM_PTR(self);
}

// Skips live_self on purpose of repeat calls: a script may call deinit and the finaliser then
// calls it again, so the common_hal function has to accept an encoder that is already shut down.
ql_obj_t encoder_deinit(ql_obj_t self_in) {
    common_hal_rotaryio_incrementalencoder_deinit((rotaryio_incrementalencoder_obj_t *)QL_OBJ_TO_PTR(self_in));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(encoder_deinit_obj, encoder_deinit);

ql_obj_t encoder_get_position(ql_obj_t self_in) {
    return ql_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(live_self(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(encoder_get_position_obj, encoder_get_position);

ql_obj_t encoder_set_position(ql_obj_t self_in, ql_obj_t value) {
    // The encoder and the value are both checked before the call, so a value that is not an int
    // leaves the position unchanged.
    common_hal_rotaryio_incrementalencoder_set_position(live_self(self_in), ql_obj_get_int(value));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(encoder_set_position_obj, encoder_set_position);

ql_obj_t encoder_get_divisor(ql_obj_t self_in) {
    // Even this plain read goes through live_self, so it raises after deinit like the other
    // accessors.
    return ql_obj_new_int(common_hal_rotaryio_incrementalencoder_get_divisor(live_self(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(encoder_get_divisor_obj, encoder_get_divisor);

ql_obj_t encoder_set_divisor(ql_obj_t self_in, ql_obj_t value) {
    common_hal_rotaryio_incrementalencoder_set_divisor(live_self(self_in), ql_obj_get_int(value));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(encoder_set_divisor_obj, encoder_set_divisor);

// The three slots are getter, setter and deleter. None in the last means that deleting the
// attribute is not supported.
const ql_obj_property_t encoder_position_property = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&encoder_get_position_obj), QL_OBJ_FROM_PTR(&encoder_set_position_obj), QL_CONST_NONE}};
const ql_obj_property_t encoder_divisor_property = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&encoder_get_divisor_obj), QL_OBJ_FROM_PTR(&encoder_set_divisor_obj), QL_CONST_NONE}};

// __del__ is the name the garbage collector looks up for an object allocated with a finaliser;
// without this row the callbacks would outlive a dropped encoder. __enter__ gives back the encoder
// itself, so a with statement can bind it.
const ql_rom_map_elem_t encoder_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_deinit), QL_OBJ_FROM_PTR(&encoder_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR___del__), QL_OBJ_FROM_PTR(&encoder_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&ferrule_identity_obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&default___exit___obj)},
    {ql_obj_new_qstr(QL_QSTR_position), QL_OBJ_FROM_PTR(&encoder_position_property)},
    {ql_obj_new_qstr(QL_QSTR_divisor), QL_OBJ_FROM_PTR(&encoder_divisor_property)},
};
QL_DEFINE_CONST_DICT(encoder_locals_dict, encoder_locals_dict_table);

// The module's table sits beside its one class and refers to the type before its definition below,
// relying on the earlier declaration.
const ql_rom_map_elem_t rotaryio_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_rotaryio)},
    {ql_obj_new_qstr(QL_QSTR_IncrementalEncoder), QL_OBJ_FROM_PTR(&rotaryio_incrementalencoder_type)},
};

} // namespace

// The flag tells the runtime that the locals dict holds properties. Without it, reading position
// would give the property object instead of calling its getter.
QL_DEFINE_CONST_OBJ_TYPE(rotaryio_incrementalencoder_type, QL_QSTR_IncrementalEncoder, QL_TYPE_FLAG_SPECIAL_ACCESSORS,
                         make_new, encoder_make_new, locals_dict, &encoder_locals_dict);
QL_DEFINE_CONST_DICT(rotaryio_module_globals, rotaryio_module_globals_table);
