/*
 * Derives millisecond time and delays from the port's raw ticks, and keeps the periodic tick
 * running while its request count is above zero. Each tick does filesystem_tick() at once and
 * leaves filesystem_background() to a queued job on the interpreter thread.
 */
#include "supervisor/shared/tick.h"

#include "py/pending.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem_flush.h"

// Changed only with interrupts disabled.
static uint32_t tick_enable_count = 0;
static background_callback_t tick_callback;

uint64_t supervisor_ticks_ms64() {
    // Multiplying first keeps the precision: 512 raw ticks give 500 ms, and 1023 give 999.
    return port_get_raw_ticks(nullptr) * 1000 / SUPERVISOR_TICKS_PER_SECOND;
}

uint32_t supervisor_ticks_ms32() {
    return uint32_t(supervisor_ticks_ms64());
}

static uint64_t subticks_now() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * SUPERVISOR_SUBTICKS_PER_TICK + subticks;
}

void ql_hal_delay_ms(uint32_t ms) {
    const uint64_t start = subticks_now();
    const uint64_t duration = uint64_t(ms) * SUPERVISOR_SUBTICKS_PER_SECOND / 1000;
    int64_t remaining = int64_t(duration);
    while (remaining > 0 && !ql_hal_is_interrupted()) {
        background_callback_run_all();
        // The callbacks may have made an exception pending; without this second check the wait
        // would go to sleep first.
        if (ql_hal_is_interrupted()) {
            break;
        }
        // Measured again because the callbacks took time. Past the deadline the unsigned
        // difference wraps, and the cast makes it negative: 5 subticks late gives -5, which skips
        // the sleep and ends the loop.
        remaining = int64_t(start + duration - subticks_now());
        // Sleep through whole ticks; the last fraction of a tick is polled.
        if (remaining >= SUPERVISOR_SUBTICKS_PER_TICK) {
            port_interrupt_after_ticks(uint32_t(remaining / SUPERVISOR_SUBTICKS_PER_TICK));
            port_idle_until_interrupt();
        }
        remaining = int64_t(start + duration - subticks_now());
    }
}

void supervisor_enable_tick() {
    common_hal_mcu_disable_interrupts();
    // Interrupts are off so that the count and the port's tick change as one step; only the first
    // request starts the timer.
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count++;
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick() {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0) {
        tick_enable_count--;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

// The tick's work on the interpreter thread.
static void supervisor_background_tick(void *) {
    filesystem_background();
}

void supervisor_tick() {
    filesystem_tick();
    // While the previous tick's job is still queued this queues nothing more.
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}
