// Poll signals: a completion flag with a result, raised by drivers.
#include "sim/rtos/kernel_core.h"

extern "C" {

// Holds a raised flag and an integer result, written and read together under the kernel mutex so
// that a check sees a matching pair.
void k_poll_signal_init(struct k_poll_signal *sig) { k_poll_signal_reset(sig); }

void k_poll_signal_reset(struct k_poll_signal *sig) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sig->signaled = 0;
    sig->result = 0;
}

void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    *signaled = sig->signaled;
    *result = sig->result;
}

// A second raise before a reset overwrites the earlier result.
int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sig->result = result;
    sig->signaled = 1;
    sim::kernel_notify();
    return 0;
}

}
