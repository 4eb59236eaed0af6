/* Conversions between RTOS ticks and wall units. */
#ifndef ZEPHYR_SYS_TIME_UNITS_H
#define ZEPHYR_SYS_TIME_UNITS_H

#include <stdint.h>

#ifndef CONFIG_SYS_CLOCK_TICKS_PER_SEC
/* Converts between milliseconds or microseconds and ticks by integer scaling, rounding up towards
   ticks so a wait is not cut short, and down towards wall units. */
#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000
#endif

#define MSEC_PER_SEC 1000
#define USEC_PER_MSEC 1000
#define USEC_PER_SEC 1000000
#define NSEC_PER_USEC 1000
#define NSEC_PER_SEC 1000000000

/* Adding from_hz - 1 before the division rounds up: at 10000 ticks per second, 150 us gives
   (1500000 + 999999) / 1000000 = 2 ticks. The product must fit in 64 bits. */
static inline uint64_t z_units_ceil(uint64_t value, uint64_t from_hz, uint64_t to_hz) {
    return (value * to_hz + from_hz - 1) / from_hz;
}

static inline uint64_t z_units_floor(uint64_t value, uint64_t from_hz, uint64_t to_hz) {
    return value * to_hz / from_hz;
}

static inline uint64_t k_ms_to_ticks_ceil64(uint64_t ms) {
    return z_units_ceil(ms, MSEC_PER_SEC, CONFIG_SYS_CLOCK_TICKS_PER_SEC);
}
/* Keeps the low 32 bits: at 10000 ticks per second the result wraps above 429496729 ms. */
static inline uint32_t k_ms_to_ticks_ceil32(uint32_t ms) {
    return (uint32_t)k_ms_to_ticks_ceil64(ms);
}
static inline uint64_t k_us_to_ticks_ceil64(uint64_t us) {
    return z_units_ceil(us, USEC_PER_SEC, CONFIG_SYS_CLOCK_TICKS_PER_SEC);
}
static inline uint64_t k_ticks_to_ms_floor64(uint64_t ticks) {
    return z_units_floor(ticks, CONFIG_SYS_CLOCK_TICKS_PER_SEC, MSEC_PER_SEC);
}
static inline uint32_t k_ticks_to_ms_floor32(uint32_t ticks) {
    return (uint32_t)k_ticks_to_ms_floor64(ticks);
}
static inline uint64_t k_ticks_to_us_floor64(uint64_t ticks) {
    return z_units_floor(ticks, CONFIG_SYS_CLOCK_TICKS_PER_SEC, USEC_PER_SEC);
}

#endif
