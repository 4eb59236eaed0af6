// The microcontroller module: the chip's pins, its processor, reset and the
// nestable interrupt mask (declared with the port hooks, supervisor/port.h).
#pragma once

#include <stdint.h>

#include "py/objdict.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"

extern const ql_obj_dict_t microcontroller_module_globals;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

// Busy-waits at least `us` microseconds without yielding.
void common_hal_mcu_delay_us(uint32_t us);
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the drive and reboots; never returns.
[[noreturn]] void common_hal_mcu_reset();
