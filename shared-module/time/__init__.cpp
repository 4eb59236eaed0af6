/*
 * Converts clock ticks to nanoseconds in integers: 3 ticks give 2929687.
 */
#include "shared-module/time/__init__.h"

uint64_t shared_module_time_ticks_to_ns(uint64_t ticks, uint8_t subticks) {
    return ticks * 1953125 / 2 + (uint64_t)subticks * 30518;
}
