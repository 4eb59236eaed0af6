// Mutexes: recursive, owned by the thread that locked them.
#include "sim/rtos/errno_translate.h"
#include "sim/rtos/kernel_core.h"

extern "C" {

// Tracks an owner and a nesting count under the kernel mutex. Locking waits until the owner is
// null or the caller itself, so a thread can lock again without blocking.
int k_mutex_init(struct k_mutex *mutex) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    return 0;
}

int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
    k_tid_t self = k_current_get();
    sim::KernelWait wait;
    if (!wait.wait(timeout, [mutex, self] { return mutex->owner == nullptr || mutex->owner == self; })) {
        return K_TIMEOUT_EQ(timeout, K_NO_WAIT) ? -RTOS_EBUSY : -RTOS_EAGAIN;
    }
    mutex->owner = self;
    ++mutex->lock_count;
    return 0;
}

int k_mutex_unlock(struct k_mutex *mutex) {
    k_tid_t self = k_current_get();
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    // A mutex nobody holds gives -RTOS_EINVAL, one held by another thread -RTOS_EPERM.
    if (mutex->owner == nullptr) return -RTOS_EINVAL;
    if (mutex->owner != self) return -RTOS_EPERM;
    // Two locks need two unlocks; waiters are woken when the count reaches 0.
    if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        sim::kernel_notify();
    }
    return 0;
}

}
