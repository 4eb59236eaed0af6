/* Timeouts: a count of RTOS ticks (10000 per second), K_FOREVER, or an
 * absolute deadline (encoded below -1). */
#ifndef ZEPHYR_SYS_CLOCK_H
#define ZEPHYR_SYS_CLOCK_H

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/sys/time_units.h>

/* Packs each kind of wait into one signed tick count: zero or more is relative, -1 is forever, and
   -2 - t stands for the absolute tick t. The struct around the count keeps a plain number from
   being passed as a timeout. */
typedef int64_t k_ticks_t;

typedef struct {
    k_ticks_t ticks;
} k_timeout_t;

#define K_TICKS_FOREVER ((k_ticks_t)-1)

#ifdef __cplusplus
#define Z_TIMEOUT_TICKS(t) (k_timeout_t{(k_ticks_t)(t)})
#else
#define Z_TIMEOUT_TICKS(t) ((k_timeout_t){.ticks = (k_ticks_t)(t)})
#endif

#define K_NO_WAIT Z_TIMEOUT_TICKS(0)
#define K_FOREVER Z_TIMEOUT_TICKS(K_TICKS_FOREVER)
/* Negative input becomes 0, as it would otherwise read as forever or as a deadline. */
#define K_TICKS(t) Z_TIMEOUT_TICKS((t) < 0 ? 0 : (t))
#define K_USEC(us) Z_TIMEOUT_TICKS(k_us_to_ticks_ceil64((us) < 0 ? 0 : (uint64_t)(us)))
#define K_MSEC(ms) Z_TIMEOUT_TICKS(k_ms_to_ticks_ceil64((ms) < 0 ? 0 : (uint64_t)(ms)))
#define K_SECONDS(s) K_MSEC((s) * MSEC_PER_SEC)
#define K_MINUTES(m) K_SECONDS((m) * 60)
#define K_HOURS(h) K_MINUTES((h) * 60)
/* A deadline in absolute uptime ticks. */
#define K_TIMEOUT_ABS_TICKS(t) Z_TIMEOUT_TICKS(-2 - (k_ticks_t)(t))
/* At 10000 ticks per second, 5 ms is tick 50, stored as -52. */
#define K_TIMEOUT_ABS_MS(ms) K_TIMEOUT_ABS_TICKS(k_ms_to_ticks_ceil64(ms))

#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

#endif
