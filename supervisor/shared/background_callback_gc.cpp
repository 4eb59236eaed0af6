// The queue's dealings with the collected heap: records tied to it must not
// outlive an interpreter run, and queued data must stay alive.  Kept apart
// from the queue itself so that firmware without a collector can queue.
#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback_queue.h"

void background_callback_reset() {
    background_callback_queue_t &q = background_callback_queue;
    common_hal_mcu_disable_interrupts();
    background_callback_t *kept_head = nullptr;
    background_callback_t *kept_tail = nullptr;
    background_callback_t *cb = background_callback_queue_head();
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            cb->prev = kept_tail;
            if (kept_tail != nullptr) {
                kept_tail->next = cb;
            } else {
                kept_head = cb;
            }
            kept_tail = cb;
        }
        cb = next;
    }
    q.head.store(kept_head, std::memory_order_relaxed);
    q.tail = kept_tail;
    q.prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect() {
    // The collector runs on the interpreter thread; the lock keeps interrupts
    // from relinking the queue under the walk.
    common_hal_mcu_disable_interrupts();
    for (background_callback_t *cb = background_callback_queue_head(); cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}
