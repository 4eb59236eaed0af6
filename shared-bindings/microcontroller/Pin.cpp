/*
 * Names pins and checks the pin arguments of other modules. The validators build on one another:
 * exact type first, then availability, with None let through by the optional variant. Both
 * printing and the in-use error take their names from one lookup that tries the board table before
 * the microcontroller one.
 */
#include "shared-bindings/microcontroller/Pin.h"

#include "py/argcheck.h"
#include "py/print.h"
#include "py/runtime.h"

// The first entry of the table whose value is the pin, or 0.
static qstr find_in(const ql_obj_dict_t *table, const mcu_pin_obj_t *pin) {
    // Table order decides between aliases: if two board names are bound to the same pin, the
    // earlier one is reported.
    for (size_t i = 0; i < table->map.used; i++) {
        if (table->map.table[i].value == QL_OBJ_FROM_PTR(pin)) {
            return ql_obj_qstr_value(table->map.table[i].key);
        }
    }
    return 0;
}

void common_hal_mcu_pin_names(const mcu_pin_obj_t *pin, qstr *package, qstr *module, qstr *name) {
    *package = 0;
    *module = QL_QSTR_board;
    *name = find_in(&board_module_globals, pin);
    if (*name != 0) {
        return;
    }
    *package = QL_QSTR_microcontroller;
    *module = QL_QSTR_pin;
    *name = find_in(&mcu_pin_globals, pin);
    // Clearing package and module tells mcu_pin_print to print the bare name.
    if (*name == 0) {
        *package = 0;
        *module = 0;
        *name = QL_QSTR_Pin;
    }
}

static void mcu_pin_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    qstr package, module, name;
    common_hal_mcu_pin_names((const mcu_pin_obj_t *)QL_OBJ_TO_PTR(self), &package, &module, &name);
    if (package != 0) {
        ql_printf(print, "%q.%q.%q", package, module, name);
    } else if (module != 0) {
        ql_printf(print, "%q.%q", module, name);
    } else {
        ql_printf(print, "%q", name);
    }
}

QL_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, QL_QSTR_Pin, QL_TYPE_FLAG_NONE, print, mcu_pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(ql_obj_t obj, qstr arg_name) {
    ql_arg_validate_type(obj, &mcu_pin_type, arg_name);
    return (const mcu_pin_obj_t *)QL_OBJ_TO_PTR(obj);
}

// Only checks the pin and does not claim it, so the same free pin passed for two arguments passes
// both checks. Claiming is left to the caller.
const mcu_pin_obj_t *validate_obj_is_free_pin(ql_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ql_obj_t obj, qstr arg_name) {
    if (obj == QL_CONST_NONE) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // Null stands for an optional pin that was not given, so it must be tested before the hook is
    // asked.
    if (pin == nullptr || common_hal_mcu_pin_is_free(pin)) {
        return;
    }
    qstr package, module, name;
    // Only the last part goes into the message, so a pin bound as board.D5 gives "D5 in use".
    common_hal_mcu_pin_names(pin, &package, &module, &name);
    ql_raise_ValueError_varg(QL_ERROR_TEXT("%q in use"), name);
}
