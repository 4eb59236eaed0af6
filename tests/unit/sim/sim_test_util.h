// Helpers shared by the stand-in's tests.
#pragma once

#include <zephyr/kernel.h>

#include <time.h>

#include <cstdint>

namespace sim_test {

inline int64_t monotonic_us() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// Holds "interrupts disabled" for a scope.
class IrqLocked {
public:
    IrqLocked() : key_(irq_lock()) {}
    ~IrqLocked() { irq_unlock(key_); }
    IrqLocked(const IrqLocked &) = delete;
    IrqLocked &operator=(const IrqLocked &) = delete;

private:
    unsigned key_;
};

// Polls `done` every millisecond for up to `limit_ms`; true once it holds.
template <class Pred>
bool eventually(Pred done, int limit_ms = 2000) {
    for (int waited = 0; waited < limit_ms; ++waited) {
        if (done()) return true;
        k_msleep(1);
    }
    return done();
}

}  // namespace sim_test
