// Counting semaphores.
#include "sim/rtos/errno_translate.h"
#include "sim/rtos/kernel_core.h"

extern "C" {

// Keeps a count between 0 and limit under the kernel mutex: takers wait for it to rise above zero
// and lower it, givers raise it and notify. An init with a zero limit, or a count above the limit,
// fails and leaves the semaphore untouched.
int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit) {
    if (limit == 0 || initial_count > limit) return -RTOS_EINVAL;
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sem->count = initial_count;
    sem->limit = limit;
    return 0;
}

int k_sem_take(struct k_sem *sem, k_timeout_t timeout) {
    sim::KernelWait wait;
    if (!wait.wait(timeout, [sem] { return sem->count > 0; })) {
        return K_TIMEOUT_EQ(timeout, K_NO_WAIT) ? -RTOS_EBUSY : -RTOS_EAGAIN;
    }
    --sem->count;
    return 0;
}

void k_sem_give(struct k_sem *sem) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    // A give at the limit adds nothing: with limit 1, two gives in a row allow one take.
    if (sem->count < sem->limit) ++sem->count;
    sim::kernel_notify();
}

void k_sem_reset(struct k_sem *sem) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sem->count = 0;
}

unsigned int k_sem_count_get(struct k_sem *sem) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return sem->count;
}

}
