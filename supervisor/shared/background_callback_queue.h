// The queue behind background_callback.h, shared by its two source files.
#pragma once

#include <atomic>

#include "supervisor/shared/background_callback.h"

struct background_callback_queue_t {
    // Read without the lock by the empty-queue test; written with
    // interrupts disabled.
    std::atomic<background_callback_t *> head;
    background_callback_t *tail;
    // Non-zero while the queue is being run, so that a nested run does
    // nothing.
    int prevention_count;
};

extern background_callback_queue_t background_callback_queue;

inline background_callback_t *background_callback_queue_head() {
    return background_callback_queue.head.load(std::memory_order_relaxed);
}
