// Timers.  One host thread, started on first use, plays the timer
// interrupt: it runs expiry functions in interrupt context.  The active
// timers form an unsorted list (there are only a few).
#include "sim/rtos/kernel_core.h"
#include "sim/rtos/service_thread.h"

namespace {

k_timer *g_active;  // guarded by the kernel mutex

void unlink(k_timer *timer) {
    for (k_timer **link = &g_active; *link != nullptr; link = &(*link)->sim_next) {
        if (*link == timer) {
            *link = timer->sim_next;
            break;
        }
    }
    timer->sim_next = nullptr;
    timer->active = false;
}

k_timer *earliest() {
    k_timer *first = g_active;
    for (k_timer *t = g_active; t != nullptr; t = t->sim_next) {
        if (t->due < first->due) first = t;
    }
    return first;
}

// With the kernel mutex held: the timer due now, counted and moved on to
// its next period, or null.
k_timer *take_expired() {
    k_timer *timer = earliest();
    if (timer == nullptr || timer->due > sim::ticks_now()) return nullptr;
    ++timer->status;
    if (timer->period > 0) {
        timer->due += timer->period;
    } else {
        unlink(timer);
    }
    return timer;
}

void timer_thread() {
    std::unique_lock<std::mutex> lock(sim::kernel_mutex());
    for (;;) {
        k_timer *next = earliest();
        if (next == nullptr) {
            sim::kernel_changed().wait(lock);
            continue;
        }
        if (next->due > sim::ticks_now()) {
            sim::kernel_changed().wait_until(lock, sim::time_of_tick(next->due));
            continue;
        }
        // The irq lock comes before the kernel mutex; k_timer_stop takes the
        // irq lock too, so a timer stopped before this point stays stopped.
        lock.unlock();
        sim::isr_enter();
        lock.lock();
        k_timer *timer = take_expired();
        k_timer_expiry_t expiry = timer != nullptr ? timer->expiry_fn : nullptr;
        lock.unlock();
        if (expiry != nullptr) expiry(timer);
        sim::isr_exit();
        lock.lock();
    }
}

void ensure_timer_thread() {
    static std::once_flag started;
    std::call_once(started, [] { sim::start_service_thread("k_timer", timer_thread); });
}

}  // namespace

extern "C" {

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    *timer = k_timer{expiry_fn, stop_fn, 0, 0, 0, false, nullptr, nullptr};
}

void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    if (duration.ticks == K_TICKS_FOREVER) return;
    ensure_timer_thread();
    irq_lock();
    {
        std::lock_guard<std::mutex> lock(sim::kernel_mutex());
        if (timer->active) unlink(timer);
        timer->due = sim::deadline_of(duration);
        timer->period = period.ticks > 0 ? period.ticks : 0;
        timer->status = 0;
        timer->active = true;
        timer->sim_next = g_active;
        g_active = timer;
        sim::kernel_notify();
    }
    irq_unlock(0);
}

void k_timer_stop(struct k_timer *timer) {
    irq_lock();
    bool was_active;
    {
        std::lock_guard<std::mutex> lock(sim::kernel_mutex());
        was_active = timer->active;
        if (was_active) unlink(timer);
    }
    if (was_active && timer->stop_fn != nullptr) timer->stop_fn(timer);
    irq_unlock(0);
}

uint32_t k_timer_status_get(struct k_timer *timer) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    uint32_t status = timer->status;
    timer->status = 0;
    return status;
}

k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    if (!timer->active) return 0;
    k_ticks_t left = timer->due - sim::ticks_now();
    return left > 0 ? left : 0;
}

void k_timer_user_data_set(struct k_timer *timer, void *user_data) { timer->user_data = user_data; }

void *k_timer_user_data_get(const struct k_timer *timer) { return timer->user_data; }

}
