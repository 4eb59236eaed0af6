/*
 * Defines the objects behind three small enumeration classes and converts pulls between their
 * Python and C++ forms. Each class is a constant type whose locals dictionary maps member names to
 * singleton records, and each record holds nothing but a pointer back to its class. A member is
 * therefore known by its address alone: the printer searches the class dictionary for it, and the
 * pull converters compare pointers.
 */
#include "shared-bindings/digitalio/Direction.h"

#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/ferrule_enum.h"

// The records in a class have identical contents, so code must refer to these objects themselves;
// a copy would match no comparison and no table entry.
const digitalio_member_obj_t digitalio_direction_input_obj = {{&digitalio_direction_type}};
const digitalio_member_obj_t digitalio_direction_output_obj = {{&digitalio_direction_type}};
const digitalio_member_obj_t digitalio_drive_mode_push_pull_obj = {{&digitalio_drive_mode_type}};
const digitalio_member_obj_t digitalio_drive_mode_open_drain_obj = {{&digitalio_drive_mode_type}};
const digitalio_member_obj_t digitalio_pull_up_obj = {{&digitalio_pull_type}};
const digitalio_member_obj_t digitalio_pull_down_obj = {{&digitalio_pull_type}};

namespace {

// Drops the print kind, so a member prints the same way in every context, for example as
// digitalio.Pull.UP.
void digitalio_member_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    ferrule_singleton_print_helper(QL_QSTR_digitalio, print, self);
}

const ql_rom_map_elem_t direction_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_INPUT), QL_OBJ_FROM_PTR(&digitalio_direction_input_obj)},
    {ql_obj_new_qstr(QL_QSTR_OUTPUT), QL_OBJ_FROM_PTR(&digitalio_direction_output_obj)},
};
QL_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);

const ql_rom_map_elem_t drive_mode_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_PUSH_PULL), QL_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj)},
    {ql_obj_new_qstr(QL_QSTR_OPEN_DRAIN), QL_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)},
};
QL_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_table);

const ql_rom_map_elem_t pull_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_UP), QL_OBJ_FROM_PTR(&digitalio_pull_up_obj)},
    {ql_obj_new_qstr(QL_QSTR_DOWN), QL_OBJ_FROM_PTR(&digitalio_pull_down_obj)},
};
QL_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, QL_QSTR_Direction, QL_TYPE_FLAG_NONE, print, digitalio_member_print,
                         locals_dict, &direction_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, QL_QSTR_DriveMode, QL_TYPE_FLAG_NONE, print,
                         digitalio_member_print, locals_dict, &drive_mode_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, QL_QSTR_Pull, QL_TYPE_FLAG_NONE, print, digitalio_member_print,
                         locals_dict, &pull_locals_dict);

// Compares addresses and never looks inside obj, so Direction.INPUT is rejected although its
// record has the same layout as a Pull member. The raise must not return, since no value follows
// it.
digitalio_pull_t validate_pull(ql_obj_t obj, qstr arg_name) {
    if (obj == QL_OBJ_FROM_PTR(&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (obj == QL_OBJ_FROM_PTR(&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    if (obj == QL_CONST_NONE) {
        return PULL_NONE;
    }
    ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, (qstr)QL_QSTR_Pull,
                            (qstr)QL_QSTR_None, (qstr)ql_obj_get_type(obj)->name);
}

ql_obj_t digitalio_pull_to_obj(digitalio_pull_t pull) {
    switch (pull) {
        case PULL_UP:
            return QL_OBJ_FROM_PTR(&digitalio_pull_up_obj);
        case PULL_DOWN:
            return QL_OBJ_FROM_PTR(&digitalio_pull_down_obj);
        // PULL_NONE lands here together with any value outside the enumeration, which makes this
        // the inverse of validate_pull for the three valid pulls.
        default:
            return QL_CONST_NONE;
    }
}
