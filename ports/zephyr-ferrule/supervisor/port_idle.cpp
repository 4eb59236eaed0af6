// Sleeping and waking the interpreter thread: it waits on an event that
// interrupts, RTOS threads and queued background work post.
#include "supervisor/port.h"

#include <zephyr/kernel.h>

#include "supervisor/shared/background_callback.h"

inline constexpr int64_t RTOS_TICKS_PER_SECOND = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
inline constexpr uint32_t MAIN_NEEDED = 1u << 1;
inline constexpr int64_t NO_WAKE_UP = INT64_MAX;

// Wakes the interpreter thread from port_idle_until_interrupt().
K_EVENT_DEFINE(main_needed);
// Uptime in RTOS ticks at which the next idle wait ends; changed only by the
// interpreter thread.
static int64_t wake_up_at = NO_WAKE_UP;

void port_interrupt_after_ticks(uint32_t ticks) {
    const int64_t at = k_uptime_ticks() + int64_t(ticks) * RTOS_TICKS_PER_SECOND / SUPERVISOR_TICKS_PER_SECOND;
    if (at < wake_up_at) {
        wake_up_at = at;
    }
}

void port_idle_until_interrupt() {
    if (!background_callback_pending()) {
        k_timeout_t timeout = K_FOREVER;
        if (wake_up_at != NO_WAKE_UP) {
            const int64_t remaining = wake_up_at - k_uptime_ticks();
            timeout = remaining > 0 ? K_TICKS(remaining) : K_NO_WAIT;
        }
        k_event_wait(&main_needed, MAIN_NEEDED, false, timeout);
        // A wake posted between the end of the wait and this clear is lost,
        // which is harmless: callers check what they wait for after every
        // return.  Clearing before the wait instead could lose a wake posted
        // just before it.
        k_event_clear(&main_needed, MAIN_NEEDED);
    }
    wake_up_at = NO_WAKE_UP;
}

void port_wake_main_task() {
    k_event_post(&main_needed, MAIN_NEEDED);
}
