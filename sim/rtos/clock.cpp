// Uptime and sleeping.
#include "sim/rtos/kernel_core.h"

#include <errno.h>
#include <sched.h>
#include <time.h>


extern "C" {

int64_t k_uptime_ticks(void) { return sim::ticks_now(); }

int64_t k_uptime_get(void) { return (int64_t)k_ticks_to_ms_floor64((uint64_t)sim::ticks_now()); }

uint32_t k_uptime_get_32(void) { return (uint32_t)k_uptime_get(); }

int32_t k_sleep(k_timeout_t timeout) {
    // Nothing wakes a sleeping thread early here, so the wait runs out.
    sim::KernelWait wait;
    wait.wait(timeout, [] { return false; });
    return 0;
}

int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }

int32_t k_usleep(int32_t us) { return k_sleep(K_USEC(us)); }

void k_busy_wait(uint32_t usec_to_wait) {
    // Sleeping without giving up the irq lock looks the same to every other
    // thread as spinning, and spares the host's processor.
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += usec_to_wait / USEC_PER_SEC;
    until.tv_nsec += (long)(usec_to_wait % USEC_PER_SEC) * NSEC_PER_USEC;
    if (until.tv_nsec >= NSEC_PER_SEC) {
        until.tv_nsec -= NSEC_PER_SEC;
        until.tv_sec += 1;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void k_yield(void) { sched_yield(); }

}
