/*
 * Checks the simulated kernel's time against the host's monotonic clock. One tick is 100 us, so a
 * millisecond is 10 ticks, and the expected numbers are written in that unit. Delays are held to
 * lower bounds, because a busy host may stretch them.
 */
#include <zephyr/kernel.h>

#include <gtest/gtest.h>

#include "sim_test_util.h"

using sim_test::monotonic_us;

TEST(SimClock, TicksFollowTheMonotonicClockAtTenKilohertz) {
    int64_t before0 = monotonic_us();
    int64_t ticks0 = k_uptime_ticks();
    int64_t after0 = monotonic_us();
    k_busy_wait(150000);
    int64_t before1 = monotonic_us();
    int64_t ticks1 = k_uptime_ticks();
    int64_t after1 = monotonic_us();

    // Ticks are whole 100 us steps of the same clock, so their difference
    // lies within the clock's readings around them (plus one for the floor).
    EXPECT_GE(ticks1 - ticks0, (before1 - after0) / 100 - 1);
    // Clock readings of 99 and 201 us fall in ticks 0 and 2 although only 102 us passed, hence the
    // extra tick.
    EXPECT_LE(ticks1 - ticks0, (after1 - before0) / 100 + 1);
    EXPECT_GE(ticks1 - ticks0, 1500);
}

TEST(SimClock, UptimeStartsNearZeroAndCountsMilliseconds) {
    int64_t ticks = k_uptime_ticks();
    EXPECT_GE(ticks, 0);
    EXPECT_LT(ticks, 60 * CONFIG_SYS_CLOCK_TICKS_PER_SEC);
    int64_t ms = k_uptime_get();
    // The millisecond reading is taken between two tick readings, so it must lie between them
    // after division by 10.
    EXPECT_GE(ms, ticks / 10);
    EXPECT_LE(ms, k_uptime_ticks() / 10);
}

TEST(SimClock, TimeoutsRoundUpToWholeTicks) {
    struct Case {
        k_timeout_t timeout;
        k_ticks_t ticks;
    } cases[] = {
        {K_NO_WAIT, 0},       {K_FOREVER, K_TICKS_FOREVER}, {K_TICKS(7), 7},          {K_MSEC(1), 10},
        {K_MSEC(0), 0},       {K_MSEC(-5), 0},              {K_USEC(100), 1},         {K_USEC(150), 2},
        {K_USEC(1), 1},       {K_SECONDS(2), 20000},        {K_TIMEOUT_ABS_TICKS(0), -2},
    };
    for (const Case &c : cases) EXPECT_EQ(c.timeout.ticks, c.ticks);
}

TEST(SimClock, SleepWaitsAtLeastItsTimeout) {
    struct Case {
        int32_t (*sleep)(int32_t);
        int32_t amount;
        int64_t min_us;
    } cases[] = {{k_msleep, 20, 20000}, {k_usleep, 3000, 3000}};
    for (const Case &c : cases) {
        int64_t start = monotonic_us();
        EXPECT_EQ(c.sleep(c.amount), 0);
        EXPECT_GE(monotonic_us() - start, c.min_us);
    }
    int64_t start = monotonic_us();
    k_sleep(K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + 100));
    // The tick read for the deadline may be almost over, which can shorten the 10 ms wait by up to
    // 100 us.
    EXPECT_GE(monotonic_us() - start, 9000);
}
