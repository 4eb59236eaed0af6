// microcontroller.RunMode: what the next reset starts into.
#pragma once

#include "py/obj.h"

enum mcu_runmode_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

// Members carry nothing but their type; they are told apart by identity.
struct mcu_runmode_obj_t {
    ql_obj_base_t base;
};

extern const ql_obj_type_t mcu_runmode_type;
extern const mcu_runmode_obj_t mcu_runmode_uf2_obj;
extern const mcu_runmode_obj_t mcu_runmode_normal_obj;
extern const mcu_runmode_obj_t mcu_runmode_safe_mode_obj;
extern const mcu_runmode_obj_t mcu_runmode_bootloader_obj;
