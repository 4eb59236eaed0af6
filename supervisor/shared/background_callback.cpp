#include "supervisor/shared/background_callback.h"

#include <atomic>

#include "py/gc.h"
#include "supervisor/port.h"

struct background_callback_queue_t {
    // Read without the lock by the empty-queue test; written with
    // interrupts disabled.
    std::atomic<background_callback_t *> head;
    background_callback_t *tail;
    // Non-zero while the queue is being run, so that a nested run does
    // nothing.
    int prevention_count;
};

static background_callback_queue_t background_callback_queue = {nullptr, nullptr, 0};

static background_callback_t *queue_head() {
    return background_callback_queue.head.load(std::memory_order_relaxed);
}

void background_callback_add_core(background_callback_t *cb) {
    background_callback_queue_t &q = background_callback_queue;
    common_hal_mcu_disable_interrupts();
    if (cb->prev != nullptr || queue_head() == cb) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    cb->next = nullptr;
    cb->prev = q.tail;
    if (q.tail != nullptr) {
        q.tail->next = cb;
    } else {
        q.head.store(cb, std::memory_order_relaxed);
    }
    q.tail = cb;
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

bool background_callback_pending() {
    return queue_head() != nullptr;
}

void background_callback_run_all() {
    background_callback_queue_t &q = background_callback_queue;
    if (queue_head() == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (q.prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    q.prevention_count = 1;
    // Take the whole list: whatever is queued while it runs waits for the
    // next call.
    background_callback_t *cb = queue_head();
    q.head.store(nullptr, std::memory_order_relaxed);
    q.tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    q.prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset() {
    background_callback_queue_t &q = background_callback_queue;
    common_hal_mcu_disable_interrupts();
    background_callback_t *kept_head = nullptr;
    background_callback_t *kept_tail = nullptr;
    background_callback_t *cb = queue_head();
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
    for (background_callback_t *cb = queue_head(); cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}
