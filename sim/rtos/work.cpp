// The system work queue: one host thread, started on first use, runs work
// handlers in submission order, holding the irq lock as every stand-in
// thread does while it runs firmware code (handlers are not in interrupt
// context).  Delayed work waits in a second list until it is due.
#include "sim/rtos/kernel_core.h"
#include "sim/rtos/service_thread.h"

namespace {

// All guarded by the kernel mutex.
k_work *g_head;
// Null exactly when g_head is, so append can tell an empty queue by it.
k_work *g_tail;
// Unsorted, newest first: finding the earliest deadline takes a walk of the whole list.
k_work_delayable *g_delayed;

// Overwrites sim_next, so appending work that is still queued would cut off whatever follows it;
// submit_locked tests K_WORK_QUEUED first.
void append(k_work *work) {
    work->sim_next = nullptr;
    if (g_tail != nullptr) {
        g_tail->sim_next = work;
    } else {
        g_head = work;
    }
    g_tail = work;
    work->flags |= K_WORK_QUEUED;
}

void remove_queued(k_work *work) {
    k_work *previous = nullptr;
    for (k_work *w = g_head; w != nullptr; previous = w, w = w->sim_next) {
        if (w != work) continue;
        (previous != nullptr ? previous->sim_next : g_head) = w->sim_next;
        // With A, B queued, removing B makes A the tail; removing a sole entry leaves both ends
        // null.
        if (g_tail == w) g_tail = previous;
        break;
    }
    work->sim_next = nullptr;
    work->flags &= ~K_WORK_QUEUED;
}

void remove_delayed(k_work_delayable *dwork) {
    // Walks the links rather than the records, so the head needs no special case.
    for (k_work_delayable **link = &g_delayed; *link != nullptr; link = &(*link)->sim_next_delayed) {
        if (*link == dwork) {
            *link = dwork->sim_next_delayed;
            break;
        }
    }
    dwork->sim_next_delayed = nullptr;
    dwork->work.flags &= ~K_WORK_DELAYED;
}

// Moves due delayed work to the queue; returns the earliest tick still to
// come, or K_TICKS_FOREVER.
k_ticks_t queue_due_work() {
    k_ticks_t now = sim::ticks_now();
    k_ticks_t next = K_TICKS_FOREVER;
    for (k_work_delayable *d = g_delayed, *after; d != nullptr; d = after) {
        // Saved first because remove_delayed clears the link.
        after = d->sim_next_delayed;
        // Work due exactly now counts as due: at tick 100, deadlines 90, 100, 130 and 120 queue
        // the first two and return 120.
        if (d->sim_due <= now) {
            remove_delayed(d);
            append(&d->work);
        } else if (next == K_TICKS_FOREVER || d->sim_due < next) {
            next = d->sim_due;
        }
    }
    return next;
}

// QUEUED gives way to RUNNING under one hold of the mutex, so k_work_busy_get cannot see the work
// as idle in between.
k_work *take_next() {
    k_work *work = g_head;
    if (work == nullptr) return nullptr;
    remove_queued(work);
    work->flags |= K_WORK_RUNNING;
    return work;
}

void work_thread() {
    std::unique_lock<std::mutex> lock(sim::kernel_mutex());
    for (;;) {
        k_ticks_t next_due = queue_due_work();
        if (g_head == nullptr) {
            if (next_due == K_TICKS_FOREVER) {
                sim::kernel_changed().wait(lock);
            } else {
                // A notify ends this wait early, and the loop then works out the deadline afresh.
                sim::kernel_changed().wait_until(lock, sim::time_of_tick(next_due));
            }
            continue;
        }
        // The mutex is released before waiting for the irq lock: a firmware thread holding the irq
        // lock may be waiting for the mutex in k_work_submit, and the two would deadlock.
        lock.unlock();
        irq_lock();
        lock.lock();
        // May be null: a cancel can empty the queue while the mutex is free.
        k_work *work = take_next();
        k_work_handler_t handler = work != nullptr ? work->handler : nullptr;
        lock.unlock();
        // Runs without the mutex, which is not recursive, so a handler can submit or reschedule
        // work, its own included.
        if (handler != nullptr) handler(work);
        irq_unlock(0);
        lock.lock();
        if (work != nullptr) {
            // The record is touched after its handler returns, so it must still exist then. A
            // QUEUED flag set by the handler survives.
            work->flags &= ~K_WORK_RUNNING;
            sim::kernel_notify();
        }
    }
}

void ensure_work_thread() {
    static std::once_flag started;
    std::call_once(started, [] { sim::start_service_thread("k_work", work_thread); });
}

// With the kernel mutex held: queue now, with k_work_submit's result.
int submit_locked(k_work *work) {
    if (work->flags & K_WORK_QUEUED) return 0;
    // 2 means the handler is running now and the work will run once more; 1 means it was not
    // running.
    int result = (work->flags & K_WORK_RUNNING) ? 2 : 1;
    append(work);
    sim::kernel_notify();
    return result;
}

// The record must be off the delayed list, or it could end up linked to itself; callers test or
// remove it first.
void schedule_locked(k_work_delayable *dwork, k_timeout_t delay) {
    dwork->sim_due = sim::deadline_of(delay);
    dwork->sim_next_delayed = g_delayed;
    g_delayed = dwork;
    dwork->work.flags |= K_WORK_DELAYED;
    // Wakes the thread, which may be sleeping towards a later deadline than this one.
    sim::kernel_notify();
}

int busy_locked(const k_work *work) {
    return (int)(work->flags & (K_WORK_RUNNING | K_WORK_CANCELING | K_WORK_QUEUED | K_WORK_DELAYED));
}

}  // namespace

extern "C" {

void k_work_init(struct k_work *work, k_work_handler_t handler) { *work = k_work{handler, nullptr, 0}; }

int k_work_submit(struct k_work *work) {
    ensure_work_thread();
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return submit_locked(work);
}

// Does not wait for a running handler: the result then still has K_WORK_RUNNING set.
int k_work_cancel(struct k_work *work) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    if (work->flags & K_WORK_QUEUED) remove_queued(work);
    return busy_locked(work);
}

int k_work_busy_get(const struct k_work *work) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return busy_locked(work);
}

// Also true while the handler runs, not just while the work waits.
bool k_work_is_pending(const struct k_work *work) { return k_work_busy_get(work) != 0; }

void k_work_init_delayable(struct k_work_delayable *dwork, k_work_handler_t handler) {
    *dwork = k_work_delayable{k_work{handler, nullptr, 0}, 0, nullptr};
}

// Valid only for work embedded in a k_work_delayable, such as the pointer its handler receives.
struct k_work_delayable *k_work_delayable_from_work(struct k_work *work) {
    return CONTAINER_OF(work, struct k_work_delayable, work);
}

int k_work_schedule(struct k_work_delayable *dwork, k_timeout_t delay) {
    ensure_work_thread();
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    // An earlier request stands, with its deadline unchanged.
    if (dwork->work.flags & (K_WORK_QUEUED | K_WORK_DELAYED)) return 0;
    if (K_TIMEOUT_EQ(delay, K_NO_WAIT)) return submit_locked(&dwork->work);
    schedule_locked(dwork, delay);
    return 1;
}

// Unlike k_work_schedule, replaces a pending deadline.
int k_work_reschedule(struct k_work_delayable *dwork, k_timeout_t delay) {
    ensure_work_thread();
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    if (dwork->work.flags & K_WORK_DELAYED) remove_delayed(dwork);
    // Work already queued keeps its place, and the result is 0.
    if (K_TIMEOUT_EQ(delay, K_NO_WAIT)) return submit_locked(&dwork->work);
    // Otherwise the work would run now as well as at the new deadline.
    if (dwork->work.flags & K_WORK_QUEUED) remove_queued(&dwork->work);
    schedule_locked(dwork, delay);
    return 1;
}

int k_work_cancel_delayable(struct k_work_delayable *dwork) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    if (dwork->work.flags & K_WORK_DELAYED) remove_delayed(dwork);
    if (dwork->work.flags & K_WORK_QUEUED) remove_queued(&dwork->work);
    return busy_locked(&dwork->work);
}

bool k_work_delayable_is_pending(const struct k_work_delayable *dwork) {
    return k_work_busy_get(&dwork->work) != 0;
}

}
