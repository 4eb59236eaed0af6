#include <gtest/gtest.h>

#include <thread>

#include "port_setup.h"
#include "py/pending.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

TEST(RawTicks, FollowFromTheUptimeExactly) {
    struct Case {
        int64_t uptime;
        uint64_t ticks;
        uint8_t subticks;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 3},   // 3.2768 subticks
        {10, 1, 0},  // 32.768 subticks: one whole tick
        {9999, 1023, 28}, // 32764.7 subticks
        {10000, 1024, 0},
        {15000, 1536, 0},
        // 100 years of uptime: no overflow in the 64-bit product.
        {int64_t(10000) * 86400 * 36500, uint64_t(1024) * 86400 * 36500, 0},
    };
    for (const Case &c : cases) {
        uint8_t subticks = 0xFF;
        EXPECT_EQ(port_raw_ticks_at_uptime(c.uptime, &subticks), c.ticks) << c.uptime;
        EXPECT_EQ(subticks, c.subticks) << c.uptime;
        EXPECT_EQ(port_raw_ticks_at_uptime(c.uptime, nullptr), c.ticks);
    }
}

TEST(RawTicks, MillisecondClocksAgreeWithTheRawTicks) {
    const uint64_t before = port_get_raw_ticks(nullptr);
    const uint64_t ms = supervisor_ticks_ms64();
    const uint64_t after = port_get_raw_ticks(nullptr);
    EXPECT_GE(ms, before * 1000 / 1024);
    EXPECT_LE(ms, after * 1000 / 1024);
}

class Delay : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_port_init();
        ql_pending_clear();
    }
    void TearDown() override {
        ql_pending_clear();
        background_callback_run_all();
    }
};

int job_runs = 0;
void count_job(void *) {
    job_runs++;
}

background_callback_t job;

TEST_F(Delay, ZeroReturnsAtOnceWithoutRunningCallbacks) {
    job_runs = 0;
    background_callback_add(&job, count_job, nullptr);
    auto start = std::chrono::steady_clock::now();
    ql_hal_delay_ms(0);
    EXPECT_LT(elapsed_ms(start), 100.0);
    EXPECT_EQ(job_runs, 0);
}

TEST_F(Delay, WaitsAtLeastTheTimeAndRunsCallbacks) {
    job_runs = 0;
    background_callback_add(&job, count_job, nullptr);
    auto start = std::chrono::steady_clock::now();
    ql_hal_delay_ms(30);
    // 30 ms is 983.04 subticks, rounded down.
    EXPECT_GE(elapsed_ms(start), 29.9);
    EXPECT_EQ(job_runs, 1);
}

TEST_F(Delay, APendingInterruptEndsALongDelayEarly) {
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ql_sched_keyboard_interrupt();
    });
    auto start = std::chrono::steady_clock::now();
    ql_hal_delay_ms(20000);
    EXPECT_LT(elapsed_ms(start), 10000.0);
    EXPECT_TRUE(ql_hal_is_interrupted());
    interrupter.join();

    // Already pending: the next delay does not wait at all.
    start = std::chrono::steady_clock::now();
    ql_hal_delay_ms(20000);
    EXPECT_LT(elapsed_ms(start), 10000.0);
}

TEST_F(Delay, TheEarliestWakeUpRequestWinsAndIsUsedUp) {
    port_interrupt_after_ticks(0);
    port_idle_until_interrupt(); // use up stale wakes
    auto start = std::chrono::steady_clock::now();
    port_interrupt_after_ticks(20 * 1024);
    port_interrupt_after_ticks(51); // about 50 ms
    port_interrupt_after_ticks(10 * 1024);
    port_idle_until_interrupt();
    const double first = elapsed_ms(start);
    EXPECT_GE(first, 45.0);
    EXPECT_LT(first, 10000.0);

    // The 50 ms request is gone; this wait follows its own request.
    start = std::chrono::steady_clock::now();
    port_interrupt_after_ticks(205); // about 200 ms
    port_idle_until_interrupt();
    EXPECT_GE(elapsed_ms(start), 195.0);
}

// Counts the idle waits that end over a stretch of time: with the tick on,
// its job wakes the interpreter about once a millisecond.
int wakes_during(int ms) {
    auto start = std::chrono::steady_clock::now();
    int wakes = 0;
    while (elapsed_ms(start) < ms) {
        background_callback_run_all();
        port_interrupt_after_ticks(uint32_t(ms));
        port_idle_until_interrupt();
        wakes++;
    }
    return wakes;
}

TEST_F(Delay, TheTickRunsWhileAnyUserHoldsIt) {
    supervisor_enable_tick();
    supervisor_enable_tick();
    supervisor_disable_tick();
    // Still one user: about 300 wakes in 300 ms.  Late timer threads on a
    // loaded machine only lower the count, so the lower bound is loose.
    int wakes = wakes_during(300);
    EXPECT_GE(wakes, 30);
    EXPECT_LE(wakes, 400);

    supervisor_disable_tick();
    supervisor_disable_tick(); // one too many: the count stays at 0
    background_callback_run_all();
    EXPECT_LE(wakes_during(200), 5);

    // After the surplus disable a single enable starts the tick again.
    supervisor_enable_tick();
    EXPECT_GE(wakes_during(100), 10);
    supervisor_disable_tick();
    background_callback_run_all();
    EXPECT_LE(wakes_during(100), 5);
}

} // namespace
