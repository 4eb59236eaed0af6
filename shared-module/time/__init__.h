// The clock arithmetic behind time.monotonic_ns.
#pragma once

#include <stdint.h>

// Nanoseconds of whole 1/1024-second ticks and the 1/32768-second subticks
// (0-31) within the current one.  A tick is 976562.5 ns, counted exactly
// in half nanoseconds and floored; a subtick counts as 30518 ns.
uint64_t shared_module_time_ticks_to_ns(uint64_t ticks, uint8_t subticks);
