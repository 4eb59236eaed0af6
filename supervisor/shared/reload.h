// Auto-reload: writes to the drive stop the running program and, once the
// writes have settled, run it again.
//
// The first trigger of a burst asks the interpreter to stop at once; the
// next run starts only when no trigger came for AUTORELOAD_DELAY_MS, so a
// host copying many files restarts the program once.  Suspend bits hold
// triggers off while something is mid-way (the REPL runs, a host write is
// not yet synced, a web upload is open).
//
// The state is three word-sized variables written without locks by the
// interpreter thread and the USB and network threads.
#pragma once

#include <atomic>
#include <stdint.h>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

enum : uint32_t {
    SUSPEND_FOR_REPL = 0x01,
    SUSPEND_FOR_USB_WRITE = 0x04,
    SUSPEND_FOR_WEB_WRITE = 0x08,
};

inline constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

void supervisor_set_run_reason(supervisor_run_reason_t reason);
supervisor_run_reason_t supervisor_get_run_reason(void);

// Sets the run reason, asks the running program to stop (reload_requested)
// and wakes the interpreter thread.
void reload_initiate(supervisor_run_reason_t reason);
// Whether a reload was asked for since the last reload_request_clear().  The
// interpreter turns the request into its reload exception at its next
// pending-exception check.  Inline: the interpreter reads it at every
// check point.
extern std::atomic<bool> reload_request;
inline bool reload_requested(void) { return reload_request.load(std::memory_order_relaxed); }
void reload_request_clear(void);

void autoreload_trigger(void);
// A trigger is pending, nothing suspends it and none came for more than
// AUTORELOAD_DELAY_MS.
bool autoreload_ready(void);
bool autoreload_pending(void);
void autoreload_reset(void);
void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
