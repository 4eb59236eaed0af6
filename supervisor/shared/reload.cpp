/*
 * Turns bursts of triggers into one reload. The first trigger stamps the time and requests the
 * reload; later ones only move the stamp, from which autoreload_ready measures the quiet time. The
 * stamp stays until autoreload_reset or autoreload_enable clears it, and while it stays no further
 * trigger requests a reload.
 */
#include "supervisor/shared/reload.h"

#include <atomic>

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

std::atomic<bool> reload_request{false};

namespace {

std::atomic<uint8_t> run_reason{RUN_REASON_STARTUP};

std::atomic<bool> autoreload_enabled{false};
std::atomic<uint32_t> autoreload_suspended{0};
// Millisecond tick of the latest trigger; 0 means none is pending, so a
// trigger on tick 0 is stored as 1.
std::atomic<uint32_t> last_autoreload_trigger{0};

constexpr auto relaxed = std::memory_order_relaxed;

}  // namespace

void supervisor_set_run_reason(supervisor_run_reason_t reason) { run_reason.store(reason, relaxed); }

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return (supervisor_run_reason_t)run_reason.load(relaxed);
}

void reload_initiate(supervisor_run_reason_t reason) {
    supervisor_set_run_reason(reason);
    reload_request.store(true, relaxed);
    port_wake_main_task();
}

void reload_request_clear(void) { reload_request.store(false, relaxed); }

void autoreload_trigger(void) {
    // A trigger refused here is dropped, not queued: resuming does not bring it back.
    if (!autoreload_enabled.load(relaxed) || autoreload_suspended.load(relaxed) != 0) {
        return;
    }
    bool was_pending = last_autoreload_trigger.load(relaxed) != 0;
    uint32_t now = supervisor_ticks_ms32();
    last_autoreload_trigger.store(now != 0 ? now : 1, relaxed);
    if (!was_pending) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready(void) {
    uint32_t last = last_autoreload_trigger.load(relaxed);
    // Suspending only holds back a trigger already pending; its stamp is kept and counts again
    // after the resume.
    if (last == 0 || autoreload_suspended.load(relaxed) != 0) {
        return false;
    }
    uint32_t now = supervisor_ticks_ms32();
    // Across a wrap the difference comes out one short: immaterial here.
    uint32_t elapsed = now >= last ? now - last : now - last - 1;
    // Strictly more: at 750 ms the answer is still false, at 751 it is true.
    return elapsed > AUTORELOAD_DELAY_MS;
}

bool autoreload_pending(void) { return last_autoreload_trigger.load(relaxed) != 0; }

void autoreload_reset(void) { last_autoreload_trigger.store(0, relaxed); }

void autoreload_enable(void) {
    autoreload_enabled.store(true, relaxed);
    last_autoreload_trigger.store(0, relaxed);
}

// Stops new triggers only; one already pending can still become ready.
void autoreload_disable(void) { autoreload_enabled.store(false, relaxed); }

bool autoreload_is_enabled(void) { return autoreload_enabled.load(relaxed); }

void autoreload_suspend(uint32_t mask) { autoreload_suspended.fetch_or(mask, relaxed); }

// Clears just the bits in the mask: with 0x01 and 0x04 set, resuming 0x04 leaves 0x01 suspending.
void autoreload_resume(uint32_t mask) { autoreload_suspended.fetch_and(~mask, relaxed); }
