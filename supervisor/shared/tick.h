// The supervisor's time base and its 1 ms tick.
//
// Millisecond clocks are derived from raw ticks (1/1024 s), so they advance
// by 1000 per 1024 raw ticks.  The 1 ms tick runs only while some user has
// asked for it; its users (flash writes, display refreshes) outlive
// interpreter runs, so the count does too.
#pragma once

#include <stdint.h>

uint64_t supervisor_ticks_ms64();
// The low 32 bits of supervisor_ticks_ms64(); wraps about every 49.7 days.
uint32_t supervisor_ticks_ms32();

// Waits `ms` milliseconds, running background callbacks meanwhile.  Ends
// early, raising nothing itself, once an exception is pending.
void ql_hal_delay_ms(uint32_t ms);

// Counted requests for the 1 ms tick.  Surplus disables leave the count at 0.
void supervisor_enable_tick();
void supervisor_disable_tick();

// The tick itself, called by the port's timer in interrupt context.
void supervisor_tick();
