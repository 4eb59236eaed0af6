/*
 * Keeps a single atomic flag that a keyboard interrupt sets before waking the main task, so
 * repeated requests merge into one until it is cleared.
 */
#include "py/pending.h"

#include <atomic>

#include "supervisor/port.h"

static std::atomic<bool> keyboard_interrupt_pending{false};

void ql_sched_keyboard_interrupt() {
    keyboard_interrupt_pending.store(true, std::memory_order_relaxed);
    port_wake_main_task();
}

bool ql_hal_is_interrupted() {
    return keyboard_interrupt_pending.load(std::memory_order_relaxed);
}

void ql_pending_clear() {
    keyboard_interrupt_pending.store(false, std::memory_order_relaxed);
}

void ql_handle_pending_internal(int) {
}
