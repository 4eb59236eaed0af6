#include "sim/rtos/kernel_core.h"

#include <zephyr/irq.h>

namespace sim {
namespace {

// Never destroyed: stand-in threads may still wait on them while the
// program's statics are torn down at exit.
std::mutex &irq_mutex() {
    static std::mutex &m = *new std::mutex;
    return m;
}

thread_local unsigned t_irq_depth;
thread_local unsigned t_isr_depth;

Clock::time_point boot_time() {
    static const Clock::time_point boot = Clock::now();
    return boot;
}

// Taken while the program starts, before any thread can ask for the time.
[[maybe_unused]] const Clock::time_point g_boot_taken = boot_time();

}  // namespace

Clock::time_point time_of_tick(k_ticks_t tick) {
    return boot_time() + std::chrono::microseconds(tick * (USEC_PER_SEC / CONFIG_SYS_CLOCK_TICKS_PER_SEC));
}

k_ticks_t ticks_now() {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - boot_time()).count();
    return us / (USEC_PER_SEC / CONFIG_SYS_CLOCK_TICKS_PER_SEC);
}

k_ticks_t deadline_of(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) return K_TICKS_FOREVER;
    if (timeout.ticks < K_TICKS_FOREVER) return -2 - timeout.ticks;
    if (timeout.ticks == 0) return ticks_now();
    // The current tick has partly gone by: one more makes the wait at least
    // as long as asked.
    return ticks_now() + timeout.ticks + 1;
}

std::mutex &kernel_mutex() {
    static std::mutex &m = *new std::mutex;
    return m;
}

std::condition_variable &kernel_changed() {
    static std::condition_variable &cv = *new std::condition_variable;
    return cv;
}

void kernel_notify() { kernel_changed().notify_all(); }

unsigned irq_release_all() {
    unsigned depth = t_irq_depth;
    if (depth != 0) {
        t_irq_depth = 0;
        irq_mutex().unlock();
    }
    return depth;
}

void irq_restore(unsigned depth) {
    if (depth == 0) return;
    if (t_irq_depth == 0) irq_mutex().lock();
    t_irq_depth += depth;
}

void isr_enter() {
    irq_lock();
    ++t_isr_depth;
}

void isr_exit() {
    --t_isr_depth;
    irq_unlock(0);
}

}  // namespace sim

extern "C" {

unsigned int irq_lock(void) {
    unsigned key = sim::t_irq_depth;
    if (sim::t_irq_depth == 0) sim::irq_mutex().lock();
    ++sim::t_irq_depth;
    return key;
}

// Unbalanced unlocks are ignored: there is no lock to give back.
void irq_unlock(unsigned int key) {
    (void)key;
    if (sim::t_irq_depth == 0) return;
    if (--sim::t_irq_depth == 0) sim::irq_mutex().unlock();
}

void k_sched_lock(void) { irq_lock(); }

void k_sched_unlock(void) { irq_unlock(0); }

bool k_is_in_isr(void) { return sim::t_isr_depth != 0; }

}
