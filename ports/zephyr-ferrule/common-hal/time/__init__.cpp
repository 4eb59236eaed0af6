// The time module's clock and delay on the board: the supervisor's ticks.
#include "shared-bindings/time/__init__.h"

#include "shared-module/time/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms() { return supervisor_ticks_ms64(); }

uint64_t common_hal_time_monotonic_ns() {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return shared_module_time_ticks_to_ns(ticks, subticks);
}

void common_hal_time_delay_ms(uint32_t ms) { ql_hal_delay_ms(ms); }
