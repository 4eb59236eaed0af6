/*
 * Keeps a doubly linked list of caller-owned records and runs their jobs in the order queued.
 * Adding links a record at the tail with interrupts masked, then wakes the interpreter thread. A
 * run detaches the whole list and unmasks interrupts only around each job, so jobs and interrupts
 * can queue more meanwhile.
 */
#include "supervisor/shared/background_callback.h"

#include "supervisor/port.h"
#include "supervisor/shared/background_callback_queue.h"

background_callback_queue_t background_callback_queue = {nullptr, nullptr, 0};

void background_callback_add_core(background_callback_t *cb) {
    background_callback_queue_t &q = background_callback_queue;
    common_hal_mcu_disable_interrupts();
    // The head has a null prev too, so it needs the second test.
    if (cb->prev != nullptr || background_callback_queue_head() == cb) {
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
    // Under the mask, so that a run never reads a half-updated job.
    common_hal_mcu_disable_interrupts();
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
    common_hal_mcu_enable_interrupts();
}

bool background_callback_pending() {
    return background_callback_queue_head() != nullptr;
}

void background_callback_run_all() {
    background_callback_queue_t &q = background_callback_queue;
    // A cheap exit without masking; a record added just after this read waits for the next call.
    if (background_callback_queue_head() == nullptr) {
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
    background_callback_t *cb = background_callback_queue_head();
    q.head.store(nullptr, std::memory_order_relaxed);
    q.tail = nullptr;
    while (cb != nullptr) {
        // Read before the job runs, since the job may queue its own record and so rewrite the
        // links. Records further down keep a non-null prev: if A's job re-adds B, B stays in this
        // pass and runs with its new fun and data.
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        // Copied under the mask, because an interrupt may change the record once it is lifted.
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
