/*
 * Ticks only count down and raise a flag; the flash write waits for background work, outside
 * interrupt context.
 */
#include "supervisor/shared/filesystem_flush.h"

#include <stdint.h>

#include <atomic>

#include "supervisor/flash.h"
#include "supervisor/shared/flash.h"

namespace {

constexpr uint32_t FLUSH_INTERVAL_MS = 1000;

// Shared between the tick (interrupt context) and background work.
std::atomic<uint32_t> flush_countdown{FLUSH_INTERVAL_MS};
std::atomic<bool> flush_requested{false};

}  // namespace

void filesystem_flush(void) {
    flush_countdown.store(FLUSH_INTERVAL_MS, std::memory_order_relaxed);
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

void filesystem_tick(void) {
    uint32_t left = flush_countdown.load(std::memory_order_relaxed);
    // The request comes when the count reaches 1, not 0: from 1000, that is the 999th tick.
    if (left > 1) {
        left--;
    }
    if (left <= 1) {
        flush_requested.store(true, std::memory_order_relaxed);
        left = FLUSH_INTERVAL_MS;
    }
    flush_countdown.store(left, std::memory_order_relaxed);
}

void filesystem_background(void) {
    // The exchange takes and clears the request in one step, so one raised during the flush stays
    // for the next call.
    if (flush_requested.exchange(false, std::memory_order_relaxed)) {
        flush_countdown.store(FLUSH_INTERVAL_MS, std::memory_order_relaxed);
        supervisor_flash_flush();
    }
}
