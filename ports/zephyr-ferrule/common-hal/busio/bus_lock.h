// The lock of a board bus: an RTOS mutex taken without waiting.  The mutex
// counts nested locks by the same thread; `depth` mirrors that count for
// the interpreter, so `has_lock` holds until the last matching unlock.
#pragma once

#include <zephyr/kernel.h>

#include <stdint.h>

inline void busio_bus_lock_init(struct k_mutex *mutex, bool *has_lock, uint16_t *depth) {
    k_mutex_init(mutex);
    *has_lock = false;
    *depth = 0;
}

inline bool busio_bus_try_lock(struct k_mutex *mutex, bool *has_lock, uint16_t *depth) {
    if (k_mutex_lock(mutex, K_NO_WAIT) != 0) {
        return false;
    }
    (*depth)++;
    *has_lock = true;
    return true;
}

// Only the holder can release; an unlock without a lock changes nothing.
inline void busio_bus_unlock(struct k_mutex *mutex, bool *has_lock, uint16_t *depth) {
    if (*depth == 0 || k_mutex_unlock(mutex) != 0) {
        return;
    }
    (*depth)--;
    *has_lock = *depth > 0;
}
