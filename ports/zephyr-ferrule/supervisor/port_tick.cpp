// The supervisor's time base on the RTOS: raw ticks from the uptime and the
// 1 ms tick timer.
#include "supervisor/port.h"

#include <zephyr/kernel.h>

#include "supervisor/shared/tick.h"

inline constexpr int64_t RTOS_TICKS_PER_SECOND = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
inline constexpr int64_t RTOS_TICKS_PER_MS = RTOS_TICKS_PER_SECOND / 1000;

static void tick_timer_expired(struct k_timer *) {
    supervisor_tick();
}

// Runs only while some user holds the 1 ms tick (supervisor_enable_tick).
K_TIMER_DEFINE(tick_timer, tick_timer_expired, nullptr);

uint64_t port_raw_ticks_at_uptime(int64_t uptime_ticks, uint8_t *subticks) {
    const uint64_t total = uint64_t(uptime_ticks) * SUPERVISOR_SUBTICKS_PER_SECOND / RTOS_TICKS_PER_SECOND;
    if (subticks != nullptr) {
        *subticks = uint8_t(total % SUPERVISOR_SUBTICKS_PER_TICK);
    }
    return total / SUPERVISOR_SUBTICKS_PER_TICK;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    return port_raw_ticks_at_uptime(k_uptime_ticks(), subticks);
}

void port_enable_tick() {
    k_timer_start(&tick_timer, K_TICKS(RTOS_TICKS_PER_MS), K_TICKS(RTOS_TICKS_PER_MS));
}

void port_disable_tick() {
    k_timer_stop(&tick_timer);
}
