// Hooks every port provides to the supervisor (the port heap is declared
// in supervisor/port_heap.h).
//
// Time: the RTOS counts 10000 uptime ticks per second; the supervisor counts
// raw ticks of 1/1024 s, each split into 32 subticks of 1/32768 s.
#pragma once

#include <stdint.h>

#include "supervisor/shared/safe_mode.h"

inline constexpr uint32_t SUPERVISOR_TICKS_PER_SECOND = 1024;
inline constexpr uint32_t SUPERVISOR_SUBTICKS_PER_TICK = 32;
inline constexpr uint32_t SUPERVISOR_SUBTICKS_PER_SECOND = SUPERVISOR_TICKS_PER_SECOND * SUPERVISOR_SUBTICKS_PER_TICK;

// Start-up: sets the interpreter thread's priority and prepares the 1 ms
// tick timer.  Returns the safe-mode reason the hardware reports.
safe_mode_t port_init();

// Bounds of the current thread's C stack: the limit is its lowest address,
// the top one past its highest.
uint32_t *port_stack_get_limit();
uint32_t *port_stack_get_top();

// A word kept across a warm reset.  This board keeps none: reads give 0.
uint32_t port_get_saved_word();
void port_set_saved_word(uint32_t value);

bool port_boot_button_pressed();
// Extra boot-time lines for boot_out.txt (none on this board).
void port_boot_info();

// Raw ticks since power-up, and the subtick within the current tick when
// subticks is not null.
uint64_t port_get_raw_ticks(uint8_t *subticks);
// The same computed from a given uptime in RTOS ticks.
uint64_t port_raw_ticks_at_uptime(int64_t uptime_ticks, uint8_t *subticks);

// Start and stop the 1 ms timer that calls supervisor_tick().  Use
// supervisor_enable_tick() / supervisor_disable_tick(), which count users.
void port_enable_tick();
void port_disable_tick();

// Requests that the next port_idle_until_interrupt() end after at most
// `ticks` raw ticks.  The earliest of several requests wins; each idle wait
// uses up the request.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps the interpreter thread until port_wake_main_task() is called or the
// requested wake-up time passes.  Returns at once when background callbacks
// are queued.
void port_idle_until_interrupt();
// Ends an idle wait of the interpreter thread; callable from any thread and
// from interrupt context.
void port_wake_main_task();

[[noreturn]] void reset_cpu();

// The nestable interrupt mask.  Disabling masks interrupts and, outside
// interrupt context, locks the scheduler; the outermost enable undoes both.
// An enable without a matching disable resets into safe mode.
void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();
