/*
 * Holds the interrupt byte, disarmed at start.
 */
#include "shared/runtime/interrupt_char.h"

std::atomic<int> ql_interrupt_char{-1};

void ql_hal_set_interrupt_char(int c) {
    // Relaxed because the store publishes no other data.
    ql_interrupt_char.store(c, std::memory_order_relaxed);
}
