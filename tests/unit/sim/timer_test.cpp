/*
 * Tests kernel timers by recording when each expiry was due, when it ran and whether it ran in
 * interrupt context. The fixture ties the timer to the record through its user data, and the
 * handlers fill it while the test thread sleeps or polls the counter. Checks are made in ticks, 10
 * to a millisecond.
 */
#include <zephyr/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "sim_test_util.h"

namespace {

// Written by the timer callbacks and read by the test thread, hence the mutex for the vectors and
// atomics for the counters.
struct Expiries {
    std::mutex mutex;
    std::vector<k_ticks_t> due;  // the tick each expiry was due at
    std::vector<k_ticks_t> ran;  // the tick it ran at
    std::atomic<int> count{0};
    std::atomic<int> outside_isr{0};
    std::atomic<int> stops{0};
};

void record_expiry(k_timer *timer) {
    auto *seen = static_cast<Expiries *>(k_timer_user_data_get(timer));
    std::lock_guard<std::mutex> lock(seen->mutex);
    // A periodic timer has moved on to its next due tick by now.
    seen->due.push_back(timer->period > 0 ? timer->due - timer->period : timer->due);
    seen->ran.push_back(k_uptime_ticks());
    if (!k_is_in_isr()) ++seen->outside_isr;
    // Raised last, so a test that has seen the count can rely on the matching entries being in
    // both vectors.
    ++seen->count;
}

void record_stop(k_timer *timer) { ++static_cast<Expiries *>(k_timer_user_data_get(timer))->stops; }

class SimTimer : public ::testing::Test {
protected:
    void SetUp() override {
        k_timer_init(&timer, record_expiry, record_stop);
        k_timer_user_data_set(&timer, &seen);
    }
    // Stops the timer even after a failed assertion, so that no expiry reaches the record once the
    // fixture is gone.
    void TearDown() override { k_timer_stop(&timer); }

    Expiries seen;
    k_timer timer;
};

}  // namespace

TEST_F(SimTimer, PeriodicExpiriesRunInInterruptContextWithoutDrift) {
    // The exact start tick is unknown, but it lies between this reading and the one after the
    // call, which bound the first due tick below.
    k_ticks_t start = k_uptime_ticks();
    k_timer_start(&timer, K_MSEC(1), K_MSEC(1));
    k_ticks_t started = k_uptime_ticks();
    // 200 periods of 1 ms: a timer that rescheduled from the moment it ran
    // would fall behind by the callback latency on every period.
    k_sleep(K_TIMEOUT_ABS_TICKS(start + 2000));
    ASSERT_TRUE(sim_test::eventually([&] { return seen.count >= 200; }, 1000));
    k_timer_stop(&timer);
    // Stopping a running timer calls the stop function once.
    EXPECT_EQ(seen.stops, 1);
    EXPECT_EQ(seen.outside_isr, 0);

    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_GE(seen.due.size(), 200u);
    EXPECT_GE(seen.due[0], start + 10);
    EXPECT_LE(seen.due[0], started + 11);
    for (size_t i = 1; i < seen.due.size(); ++i) {
        // Consecutive due ticks must be exactly 10 apart however late a callback ran; lateness may
        // show only in the run ticks.
        EXPECT_EQ(seen.due[i] - seen.due[i - 1], 10) << i;
        EXPECT_GE(seen.ran[i], seen.due[i]) << "expired early at " << i;
    }
    // No more expiries than whole periods since the start: 2050 ticks would allow at most 205.
    EXPECT_LE(seen.count, (int)((k_uptime_ticks() - start) / 10));
    EXPECT_FALSE(k_is_in_isr());
}

TEST_F(SimTimer, OneShotFiresOnceAndCountsStatus) {
    k_timer_start(&timer, K_MSEC(5), K_NO_WAIT);
    EXPECT_GT(k_timer_remaining_ticks(&timer), 0);
    ASSERT_TRUE(sim_test::eventually([&] { return seen.count == 1; }));
    // Four times the timer's duration, so that a wrongly repeated expiry would show.
    k_msleep(20);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(k_timer_status_get(&timer), 1u);
    // Reading the status also clears it, so the single expiry is reported once.
    EXPECT_EQ(k_timer_status_get(&timer), 0u);
    // Stopping an expired timer does not call the stop function.
    k_timer_stop(&timer);
    EXPECT_EQ(seen.stops, 0);
}

TEST_F(SimTimer, StoppedOrRestartedTimerDoesNotFireEarly) {
    k_timer_start(&timer, K_MSEC(30), K_NO_WAIT);
    k_timer_stop(&timer);
    k_ticks_t restarted = k_uptime_ticks();
    k_timer_start(&timer, K_MSEC(40), K_NO_WAIT);
    ASSERT_TRUE(sim_test::eventually([&] { return seen.count == 1; }));
    // 40 ms is 400 ticks. An expiry left over from the first start would come after about 300 and
    // fail here.
    EXPECT_GE(seen.ran[0], restarted + 400);
    k_msleep(20);
    EXPECT_EQ(seen.count, 1);
}

TEST_F(SimTimer, ForeverDurationNeverStarts) {
    k_timer_start(&timer, K_FOREVER, K_MSEC(1));
    // Long enough for the 1 ms period to fire several times, had it been used in place of the
    // endless first delay.
    k_msleep(10);
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(k_timer_remaining_ticks(&timer), 0);
}
