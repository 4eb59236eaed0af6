// microcontroller.ResetReason: why the chip last started.
#pragma once

#include "shared-bindings/ferrule_enum.h"

// The numbers are stored in the constant member objects in ResetReason.cpp, so an enumerator added
// here needs a member object there too.
enum mcu_reset_reason_t {
    MCU_RESET_REASON_POWER_ON = 0,
    MCU_RESET_REASON_BROWNOUT = 1,
    MCU_RESET_REASON_SOFTWARE = 2,
    MCU_RESET_REASON_DEEP_SLEEP_ALARM = 3,
    MCU_RESET_REASON_RESET_PIN = 4,
    MCU_RESET_REASON_WATCHDOG = 5,
    MCU_RESET_REASON_UNKNOWN = 6,
    MCU_RESET_REASON_RESCUE_DEBUG = 7,
};

extern const ql_obj_type_t mcu_reset_reason_type;
