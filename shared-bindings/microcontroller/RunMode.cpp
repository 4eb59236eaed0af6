/*
 * Defines four constant objects that stand for the run modes and the type that publishes them as
 * attributes. The objects hold no number: on_next_reset in the module's __init__.cpp compares
 * addresses to turn one into its mcu_runmode_t value.
 */
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/objdict.h"
#include "shared-bindings/ferrule_enum.h"

// These stay outside the anonymous namespace because on_next_reset needs their addresses; a copy
// of one would not be recognised as that mode.
const mcu_runmode_obj_t mcu_runmode_uf2_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_normal_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_safe_mode_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_bootloader_obj = {{&mcu_runmode_type}};

namespace {

const ql_rom_map_elem_t mcu_runmode_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_UF2), QL_OBJ_FROM_PTR(&mcu_runmode_uf2_obj)},
    {ql_obj_new_qstr(QL_QSTR_NORMAL), QL_OBJ_FROM_PTR(&mcu_runmode_normal_obj)},
    {ql_obj_new_qstr(QL_QSTR_SAFE_MODE), QL_OBJ_FROM_PTR(&mcu_runmode_safe_mode_obj)},
    {ql_obj_new_qstr(QL_QSTR_BOOTLOADER), QL_OBJ_FROM_PTR(&mcu_runmode_bootloader_obj)},
};
QL_DEFINE_CONST_DICT(mcu_runmode_locals_dict, mcu_runmode_locals_table);

void mcu_runmode_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    ferrule_singleton_print_helper(QL_QSTR_microcontroller, print, self);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, QL_QSTR_RunMode, QL_TYPE_FLAG_NONE, print, mcu_runmode_print, locals_dict,
                         &mcu_runmode_locals_dict);
