/*
 * Presents the processor's readings as read-only Python properties. Each getter ignores its self
 * argument, asks the port's common_hal function for the current value and converts it to a Python
 * object, so nothing is cached here. The locals table ties each property to its name.
 */
#include "shared-bindings/microcontroller/Processor.h"

#include <math.h>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/runtime.h"

namespace {

// A NaN from the port means there is no reading, which Python code sees as None rather than as a
// float that compares unequal to itself.
ql_obj_t float_or_none(float value) {
    return isnan(value) ? QL_CONST_NONE : ql_obj_new_float(value);
}

ql_obj_t processor_get_frequency(ql_obj_t) {
    return ql_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
QL_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);

ql_obj_t processor_get_reset_reason(ql_obj_t) {
    // Maps the port's number to the matching ResetReason member; a number that no member carries
    // yields None instead of an error.
    return ferrule_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
QL_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);

ql_obj_t processor_get_temperature(ql_obj_t) {
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
QL_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);

ql_obj_t processor_get_uid(ql_obj_t) {
    // The port function receives no length, so it must write exactly this many bytes.
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return ql_obj_new_bytearray(sizeof raw_id, raw_id);
}
QL_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);

ql_obj_t processor_get_voltage(ql_obj_t) {
    return float_or_none(common_hal_mcu_processor_get_voltage());
}
QL_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);

// Pastes the name into both identifiers, so READ_ONLY_PROPERTY(uid) defines processor_uid_property
// around processor_get_uid_obj, which must already be defined above. The two None entries are the
// absent setter and deleter.
#define READ_ONLY_PROPERTY(name)                                                                            \
    const ql_obj_property_t processor_##name##_property = {                                                \
        {&ql_type_property}, {QL_OBJ_FROM_PTR(&processor_get_##name##_obj), QL_CONST_NONE, QL_CONST_NONE}}

READ_ONLY_PROPERTY(frequency);
READ_ONLY_PROPERTY(reset_reason);
READ_ONLY_PROPERTY(temperature);
READ_ONLY_PROPERTY(uid);
READ_ONLY_PROPERTY(voltage);

const ql_rom_map_elem_t processor_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_frequency), QL_OBJ_FROM_PTR(&processor_frequency_property)},
    {ql_obj_new_qstr(QL_QSTR_reset_reason), QL_OBJ_FROM_PTR(&processor_reset_reason_property)},
    {ql_obj_new_qstr(QL_QSTR_temperature), QL_OBJ_FROM_PTR(&processor_temperature_property)},
    {ql_obj_new_qstr(QL_QSTR_uid), QL_OBJ_FROM_PTR(&processor_uid_property)},
    {ql_obj_new_qstr(QL_QSTR_voltage), QL_OBJ_FROM_PTR(&processor_voltage_property)},
};
QL_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, QL_QSTR_Processor, QL_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict,
                         &processor_locals_dict);
