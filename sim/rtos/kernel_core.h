// The stand-in kernel's two locks and its clock.
//
// "Interrupts disabled" is one lock, recursive per thread (irq_lock,
// k_sched_lock).  Stand-in threads that play interrupts or RTOS threads hold
// it while they run firmware code, so the interpreter and "interrupt" code
// never run at once.
//
// Kernel objects (events, semaphores, timers, ...) are guarded by a second,
// inner lock, the kernel mutex, with one condition variable that is notified
// whenever any object changes; waiters re-check their own condition.  Lock
// order is always irq lock, then kernel mutex: nobody blocks on the irq lock
// while holding the kernel mutex.
#pragma once

#include <zephyr/kernel.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// Uptime counts from the start of the program.
Clock::time_point time_of_tick(k_ticks_t tick);
k_ticks_t ticks_now();

// The uptime tick at which `timeout` (relative, absolute or K_FOREVER)
// expires, never before the whole timeout has passed; K_TICKS_FOREVER for
// never.
k_ticks_t deadline_of(k_timeout_t timeout);

std::mutex &kernel_mutex();
std::condition_variable &kernel_changed();
// Call with the kernel mutex held after changing any kernel object.
void kernel_notify();

// Gives up every level of irq_lock the calling thread holds (the lock is
// free afterwards) and returns the depth, for irq_restore.  Never blocks.
unsigned irq_release_all();
void irq_restore(unsigned depth);

// Between these the calling thread is an interrupt handler: it holds the
// irq lock and k_is_in_isr() is true.
void isr_enter();
void isr_exit();

// A blocking kernel call: holds the kernel mutex for its lifetime.  wait()
// returns with the condition true (and the mutex held) or false on timeout.
// If the thread had to block while holding the irq lock, the lock was given
// up for the wait and is taken back when the KernelWait ends, after the
// kernel mutex has been released.
class KernelWait {
public:
    KernelWait() : lock_(kernel_mutex()) {}
    KernelWait(const KernelWait &) = delete;
    KernelWait &operator=(const KernelWait &) = delete;
    ~KernelWait() {
        lock_.unlock();
        irq_restore(irq_depth_);
    }

    template <class Pred>
    bool wait(k_timeout_t timeout, Pred ready) {
        if (ready()) return true;
        k_ticks_t deadline = deadline_of(timeout);
        if (deadline != K_TICKS_FOREVER && deadline <= ticks_now()) return false;
        irq_depth_ += irq_release_all();
        if (deadline == K_TICKS_FOREVER) {
            kernel_changed().wait(lock_, ready);
            return true;
        }
        return kernel_changed().wait_until(lock_, time_of_tick(deadline), ready);
    }

private:
    std::unique_lock<std::mutex> lock_;
    unsigned irq_depth_ = 0;
};

// Runs `fn` as an interrupt handler.
template <class Fn>
void run_as_interrupt(Fn &&fn) {
    isr_enter();
    fn();
    isr_exit();
}

}  // namespace sim
