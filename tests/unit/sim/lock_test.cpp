// The global lock stands for "interrupts disabled": while a thread holds it
// no timer expiry runs, and blocking calls give it up while they wait.
#include <zephyr/kernel.h>

#include <gtest/gtest.h>

#include <atomic>

#include "sim_test_util.h"

using sim_test::IrqLocked;

namespace {

std::atomic<int> g_ticks;

void count_tick(k_timer *) { ++g_ticks; }

class SimIrqLock : public ::testing::Test {
protected:
    void SetUp() override {
        g_ticks = 0;
        k_timer_init(&timer_, count_tick, nullptr);
        k_timer_start(&timer_, K_MSEC(1), K_MSEC(1));
        ASSERT_TRUE(sim_test::eventually([] { return g_ticks > 0; }));
    }
    void TearDown() override { k_timer_stop(&timer_); }

    // Whether timer callbacks ran during a 20 ms busy wait.
    static bool ticks_during_busy_wait() {
        int before = g_ticks;
        k_busy_wait(20000);
        return g_ticks != before;
    }

    k_timer timer_;
};

}  // namespace

TEST_F(SimIrqLock, ExcludesTimerCallbacks) {
    {
        IrqLocked locked;
        EXPECT_FALSE(ticks_during_busy_wait());
    }
    {
        k_sched_lock();
        EXPECT_FALSE(ticks_during_busy_wait());
        k_sched_unlock();
    }
    EXPECT_TRUE(sim_test::eventually([] { return ticks_during_busy_wait(); }));
}

TEST_F(SimIrqLock, NestsAndReleasesOnlyAtTheOutermostUnlock) {
    unsigned outer = irq_lock();
    unsigned inner = irq_lock();
    irq_unlock(inner);
    EXPECT_FALSE(ticks_during_busy_wait());
    irq_unlock(outer);
    EXPECT_TRUE(sim_test::eventually([] { return ticks_during_busy_wait(); }));
}

// Whether a timer callback ran during one of up to `attempts` calls of
// `block`.  Callbacks can only run while the calling thread has given the
// lock up, so one tick is proof; repeating the call only makes room for a
// timer thread that a busy machine has not scheduled yet.
template <class Block>
bool ticked_during(Block block, int attempts = 1000) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        int before = g_ticks;
        block();
        if (g_ticks != before) return true;
    }
    return false;
}

TEST_F(SimIrqLock, BlockingCallsGiveTheLockUpWhileTheyWait) {
    k_sem never;
    k_sem_init(&never, 0, 1);
    k_event event;
    k_event_init(&event);
    k_msgq queue;
    char buffer[4];
    k_msgq_init(&queue, buffer, 4, 1);
    char message[4];
    struct Case {
        const char *name;
        void (*block)(k_sem *, k_event *, k_msgq *, char *);
    } cases[] = {
        {"k_sleep", [](k_sem *, k_event *, k_msgq *, char *) { k_msleep(5); }},
        {"k_sem_take", [](k_sem *s, k_event *, k_msgq *, char *) { EXPECT_EQ(k_sem_take(s, K_MSEC(5)), -EAGAIN); }},
        {"k_event_wait",
         [](k_sem *, k_event *e, k_msgq *, char *) { EXPECT_EQ(k_event_wait(e, 1, false, K_MSEC(5)), 0u); }},
        {"k_msgq_get",
         [](k_sem *, k_event *, k_msgq *q, char *m) { EXPECT_EQ(k_msgq_get(q, m, K_MSEC(5)), -EAGAIN); }},
    };
    for (const Case &c : cases) {
        IrqLocked outer;
        IrqLocked inner;
        EXPECT_TRUE(ticked_during([&] { c.block(&never, &event, &queue, message); })) << c.name << " kept interrupts out";
        // Both levels are held again.
        EXPECT_FALSE(ticks_during_busy_wait()) << c.name;
    }
}

TEST_F(SimIrqLock, InterruptCodeCanWakeAThreadThatHeldTheLock) {
    static k_sem ready;
    k_sem_init(&ready, 0, 1);
    k_timer giver;
    k_timer_init(&giver, [](k_timer *) { k_sem_give(&ready); }, nullptr);
    IrqLocked locked;
    k_timer_start(&giver, K_MSEC(5), K_NO_WAIT);
    EXPECT_EQ(k_sem_take(&ready, K_MSEC(2000)), 0);
}
