// The supervisor's hooks on the RTOS: thread set-up, time, sleeping and
// waking the interpreter thread, reset.
#include "supervisor/port.h"

#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

inline constexpr int INTERPRETER_THREAD_PRIORITY = 14;
inline constexpr int64_t RTOS_TICKS_PER_SECOND = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
inline constexpr int64_t RTOS_TICKS_PER_MS = RTOS_TICKS_PER_SECOND / 1000;
inline constexpr uint32_t MAIN_NEEDED = 1u << 1;
inline constexpr int64_t NO_WAKE_UP = INT64_MAX;

static struct k_timer tick_timer;
// Wakes the interpreter thread from port_idle_until_interrupt().
K_EVENT_DEFINE(main_needed);
// Uptime in RTOS ticks at which the next idle wait ends; changed only by the
// interpreter thread.
static int64_t wake_up_at = NO_WAKE_UP;

static void tick_timer_expired(struct k_timer *) {
    supervisor_tick();
}

safe_mode_t port_init() {
    k_thread_priority_set(k_current_get(), INTERPRETER_THREAD_PRIORITY);
    k_timer_init(&tick_timer, tick_timer_expired, nullptr);
    return SAFE_MODE_NONE;
}

uint32_t *port_stack_get_limit() {
    return reinterpret_cast<uint32_t *>(k_current_get()->stack_info.start);
}

uint32_t *port_stack_get_top() {
    const k_thread *thread = k_current_get();
    return reinterpret_cast<uint32_t *>(thread->stack_info.start + thread->stack_info.size);
}

uint32_t port_get_saved_word() {
    return 0;
}

void port_set_saved_word(uint32_t) {
}

bool port_boot_button_pressed() {
    return false;
}

void port_boot_info() {
}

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

void reset_cpu() {
    sys_reboot(SYS_REBOOT_WARM);
}
