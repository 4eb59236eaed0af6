// microcontroller.Processor: the one instance is microcontroller.cpu.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/microcontroller/ResetReason.h"

struct mcu_processor_obj_t {
    ql_obj_base_t base;
};

extern const ql_obj_type_t mcu_processor_type;

inline constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;

uint32_t common_hal_mcu_processor_get_frequency();
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
// NaN when the chip cannot measure it.
float common_hal_mcu_processor_get_temperature();
float common_hal_mcu_processor_get_voltage();
// Fills all COMMON_HAL_MCU_PROCESSOR_UID_LENGTH bytes.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[]);
