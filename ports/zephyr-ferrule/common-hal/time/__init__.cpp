// The time module's clock and delay on the board: the supervisor's ticks.
#include "shared-bindings/time/__init__.h"

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms() { return supervisor_ticks_ms64(); }

// A tick is 10^9 / 1024 = 976562.5 ns, so whole ticks are counted in half
// nanoseconds and halved once (exact to the nanosecond below); a subtick is
// 10^9 / 32768 ns, taken as 30518.
uint64_t common_hal_time_monotonic_ns() {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * 1953125 / 2 + (uint64_t)subticks * 30518;
}

void common_hal_time_delay_ms(uint32_t ms) { ql_hal_delay_ms(ms); }
