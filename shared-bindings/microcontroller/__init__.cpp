/*
 * Binds the chip-level functions to the microcontroller module: each wrapper converts or checks
 * its script argument, calls the matching common_hal function and returns None, except reset,
 * which does not return. The globals table then gathers these functions, the single cpu object,
 * the types and the pin submodule under their script names.
 */
#include "shared-bindings/microcontroller/__init__.h"

#include "py/argcheck.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/port.h"

const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};

namespace {

ql_obj_t mcu_delay_us(ql_obj_t delay_obj) {
    ql_int_t delay = ql_obj_get_int(delay_obj);
    // Zero and negative delays return at once. Without this test the cast would turn -1 into
    // 4294967295 microseconds, a busy-wait of over 71 minutes.
    if (delay > 0) {
        common_hal_mcu_delay_us((uint32_t)delay);
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

// The mask nests, so a script must pair each call with one to enable_interrupts.
ql_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

ql_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

// Maps a RunMode member to its C value by identity, since the member objects carry no value of
// their own. A new mode needs a branch here as well as its object and table row.
ql_obj_t mcu_on_next_reset(ql_obj_t run_mode_obj) {
    mcu_runmode_t run_mode;
    if (run_mode_obj == QL_OBJ_FROM_PTR(&mcu_runmode_uf2_obj)) {
        run_mode = RUNMODE_UF2;
    } else if (run_mode_obj == QL_OBJ_FROM_PTR(&mcu_runmode_normal_obj)) {
        run_mode = RUNMODE_NORMAL;
    } else if (run_mode_obj == QL_OBJ_FROM_PTR(&mcu_runmode_safe_mode_obj)) {
        run_mode = RUNMODE_SAFE_MODE;
    } else if (run_mode_obj == QL_OBJ_FROM_PTR(&mcu_runmode_bootloader_obj)) {
        run_mode = RUNMODE_BOOTLOADER;
    } else {
        // run_mode is still unset on this path, so the code relies on this call raising and not
        // coming back.
        ql_arg_error_invalid(QL_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(run_mode);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// No return value is needed because common_hal_mcu_reset is declared noreturn.
ql_obj_t mcu_reset() {
    common_hal_mcu_reset();
}
QL_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// The module record takes a non-const dict pointer, hence the cast; the pin globals are const, so
// nothing may store through it.
const ql_obj_module_t mcu_pin_module = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&mcu_pin_globals)};

// nvm and watchdog are listed as None, so reading them gives None instead of an attribute error.
// Pin is the type and pin the submodule; only the case tells them apart.
const ql_rom_map_elem_t microcontroller_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_microcontroller)},
    {ql_obj_new_qstr(QL_QSTR_cpu), QL_OBJ_FROM_PTR(&common_hal_mcu_processor_obj)},
    {ql_obj_new_qstr(QL_QSTR_delay_us), QL_OBJ_FROM_PTR(&mcu_delay_us_obj)},
    {ql_obj_new_qstr(QL_QSTR_disable_interrupts), QL_OBJ_FROM_PTR(&mcu_disable_interrupts_obj)},
    {ql_obj_new_qstr(QL_QSTR_enable_interrupts), QL_OBJ_FROM_PTR(&mcu_enable_interrupts_obj)},
    {ql_obj_new_qstr(QL_QSTR_on_next_reset), QL_OBJ_FROM_PTR(&mcu_on_next_reset_obj)},
    {ql_obj_new_qstr(QL_QSTR_reset), QL_OBJ_FROM_PTR(&mcu_reset_obj)},
    {ql_obj_new_qstr(QL_QSTR_nvm), QL_CONST_NONE},
    {ql_obj_new_qstr(QL_QSTR_watchdog), QL_CONST_NONE},
    {ql_obj_new_qstr(QL_QSTR_ResetReason), QL_OBJ_FROM_PTR(&mcu_reset_reason_type)},
    {ql_obj_new_qstr(QL_QSTR_RunMode), QL_OBJ_FROM_PTR(&mcu_runmode_type)},
    {ql_obj_new_qstr(QL_QSTR_Pin), QL_OBJ_FROM_PTR(&mcu_pin_type)},
    {ql_obj_new_qstr(QL_QSTR_pin), QL_OBJ_FROM_PTR(&mcu_pin_module)},
    {ql_obj_new_qstr(QL_QSTR_Processor), QL_OBJ_FROM_PTR(&mcu_processor_type)},
};

} // namespace

QL_DEFINE_CONST_DICT(microcontroller_module_globals, microcontroller_module_globals_table);
