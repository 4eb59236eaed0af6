/*
 * Builds, wholly from constants, the enum-like type through which scripts see reset reasons. Each
 * member object pairs a C enum value with the qstr it is known by, the locals dict publishes the
 * members as attributes of the type, and the type's print slot hands a member to the shared enum
 * printer. Members point at the type and the type reaches them through the dict; the header's
 * extern declaration of the type is what lets the members be defined first.
 */
#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/objdict.h"

namespace {

// A new reason needs an enumerator in the header, a record like this one and a row in the locals
// table; without the row scripts cannot reach it by name.
const ferrule_enum_obj_t reset_reason_power_on_obj = {{&mcu_reset_reason_type}, MCU_RESET_REASON_POWER_ON, QL_QSTR_POWER_ON};
const ferrule_enum_obj_t reset_reason_brownout_obj = {{&mcu_reset_reason_type}, MCU_RESET_REASON_BROWNOUT, QL_QSTR_BROWNOUT};
const ferrule_enum_obj_t reset_reason_software_obj = {{&mcu_reset_reason_type}, MCU_RESET_REASON_SOFTWARE, QL_QSTR_SOFTWARE};
const ferrule_enum_obj_t reset_reason_deep_sleep_alarm_obj = {{&mcu_reset_reason_type}, MCU_RESET_REASON_DEEP_SLEEP_ALARM, QL_QSTR_DEEP_SLEEP_ALARM};
const ferrule_enum_obj_t reset_reason_reset_pin_obj = {{&mcu_reset_reason_type}, MCU_RESET_REASON_RESET_PIN, QL_QSTR_RESET_PIN};
const ferrule_enum_obj_t reset_reason_watchdog_obj = {{&mcu_reset_reason_type}, MCU_RESET_REASON_WATCHDOG, QL_QSTR_WATCHDOG};
const ferrule_enum_obj_t reset_reason_unknown_obj = {{&mcu_reset_reason_type}, MCU_RESET_REASON_UNKNOWN, QL_QSTR_UNKNOWN};
const ferrule_enum_obj_t reset_reason_rescue_debug_obj = {{&mcu_reset_reason_type}, MCU_RESET_REASON_RESCUE_DEBUG, QL_QSTR_RESCUE_DEBUG};

const ql_rom_map_elem_t mcu_reset_reason_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_POWER_ON), QL_OBJ_FROM_PTR(&reset_reason_power_on_obj)},
    {ql_obj_new_qstr(QL_QSTR_BROWNOUT), QL_OBJ_FROM_PTR(&reset_reason_brownout_obj)},
    {ql_obj_new_qstr(QL_QSTR_SOFTWARE), QL_OBJ_FROM_PTR(&reset_reason_software_obj)},
    {ql_obj_new_qstr(QL_QSTR_DEEP_SLEEP_ALARM), QL_OBJ_FROM_PTR(&reset_reason_deep_sleep_alarm_obj)},
    {ql_obj_new_qstr(QL_QSTR_RESET_PIN), QL_OBJ_FROM_PTR(&reset_reason_reset_pin_obj)},
    {ql_obj_new_qstr(QL_QSTR_WATCHDOG), QL_OBJ_FROM_PTR(&reset_reason_watchdog_obj)},
    {ql_obj_new_qstr(QL_QSTR_UNKNOWN), QL_OBJ_FROM_PTR(&reset_reason_unknown_obj)},
    {ql_obj_new_qstr(QL_QSTR_RESCUE_DEBUG), QL_OBJ_FROM_PTR(&reset_reason_rescue_debug_obj)},
};
QL_DEFINE_CONST_DICT(mcu_reset_reason_locals_dict, mcu_reset_reason_locals_table);

// A member record holds its own name but not its module's, so the module qstr is supplied here.
void mcu_reset_reason_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    ferrule_enum_obj_print_helper(QL_QSTR_microcontroller, print, self, kind);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, QL_QSTR_ResetReason, QL_TYPE_FLAG_NONE, print, mcu_reset_reason_print,
                         locals_dict, &mcu_reset_reason_locals_dict);
