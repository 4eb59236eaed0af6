/*
 * Checks the kernel's work queue: submission order, cancelling, delays, rescheduling and
 * resubmission from a running handler. Most tests use jobs that share one handler, which finds its
 * job from the work item, appends the job's letter to a shared string and counts the run. Tests
 * wait for the string or the counter to reach a value and then compare the order. The string is
 * guarded by a mutex because the handler and the test body use it concurrently, and it is cleared
 * before each test.
 */
#include <zephyr/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "sim_test_util.h"

namespace {

struct Job {
    // Embedded rather than pointed to, because run_job gets from the work item back to its Job
    // with CONTAINER_OF.
    k_work_delayable dwork;
    char name;
    std::atomic<int> runs{0};
    std::atomic<k_ticks_t> ran_at{0};
};

std::mutex g_order_mutex;
std::string g_order;
std::atomic<int> g_in_isr;

void run_job(k_work *work) {
    Job *job = CONTAINER_OF(k_work_delayable_from_work(work), Job, dwork);
    if (k_is_in_isr()) ++g_in_isr;
    job->ran_at = k_uptime_ticks();
    {
        std::lock_guard<std::mutex> lock(g_order_mutex);
        g_order += job->name;
    }
    // Incremented last, so a test that waits for runs can then read ran_at and the order string.
    ++job->runs;
}

class SimWork : public ::testing::Test {
protected:
    void SetUp() override {
        g_order.clear();
        g_in_isr = 0;
    }
    static std::string order() {
        std::lock_guard<std::mutex> lock(g_order_mutex);
        return g_order;
    }
    static void init(Job &job, char name) {
        k_work_init_delayable(&job.dwork, run_job);
        job.name = name;
    }
};

}  // namespace

TEST_F(SimWork, RunsSubmittedWorkInOrderOnceEach) {
    Job jobs[4];
    for (int i = 0; i < 4; ++i) init(jobs[i], (char)('a' + i));
    // Held interrupts keep the queue from running until all are in.
    {
        sim_test::IrqLocked locked;
        for (Job &job : jobs) EXPECT_EQ(k_work_submit(&job.dwork.work), 1);
        EXPECT_EQ(k_work_submit(&jobs[1].dwork.work), 0) << "already queued";
        EXPECT_TRUE(k_work_is_pending(&jobs[3].dwork.work));
    }
    ASSERT_TRUE(sim_test::eventually([] { return order().size() == 4; }));
    EXPECT_EQ(order(), "abcd");
    EXPECT_EQ(g_in_isr, 0);
    for (Job &job : jobs) EXPECT_EQ(job.runs, 1);
    EXPECT_FALSE(k_work_is_pending(&jobs[0].dwork.work));
}

TEST_F(SimWork, CancelledWorkDoesNotRun) {
    Job held, cancelled;
    init(held, 'h');
    init(cancelled, 'c');
    {
        sim_test::IrqLocked locked;
        k_work_submit(&held.dwork.work);
        k_work_submit(&cancelled.dwork.work);
        // Neither job can start while interrupts are held, so the cancel meets an item that is
        // still queued, and 0 says nothing of it remains active.
        EXPECT_EQ(k_work_cancel(&cancelled.dwork.work), 0);
    }
    ASSERT_TRUE(sim_test::eventually([&] { return held.runs == 1; }));
    // Leaves time for the cancelled job to run if it were still queued.
    k_msleep(10);
    EXPECT_EQ(order(), "h");
}

TEST_F(SimWork, DelayedWorkWaitsForItsDelay) {
    Job later, sooner;
    init(later, 'L');
    init(sooner, 's');
    k_ticks_t start = k_uptime_ticks();
    EXPECT_EQ(k_work_schedule(&later.dwork, K_MSEC(40)), 1);
    // Were this shorter delay accepted, L would run before s and the order would be "Ls".
    EXPECT_EQ(k_work_schedule(&later.dwork, K_MSEC(1)), 0) << "a pending schedule stays";
    EXPECT_EQ(k_work_schedule(&sooner.dwork, K_MSEC(10)), 1);
    EXPECT_TRUE(k_work_delayable_is_pending(&later.dwork));
    ASSERT_TRUE(sim_test::eventually([] { return order().size() == 2; }));
    EXPECT_EQ(order(), "sL");
    // The bounds count ten ticks to a millisecond: 10 ms is 100 ticks and 40 ms is 400. Only lower
    // bounds are checked, since a loaded host may run work late.
    EXPECT_GE(sooner.ran_at - start, 100);
    EXPECT_GE(later.ran_at - start, 400);
}

TEST_F(SimWork, RescheduleReplacesAndCancelStopsDelayedWork) {
    Job moved, dropped;
    init(moved, 'm');
    init(dropped, 'd');
    k_ticks_t start = k_uptime_ticks();
    k_work_schedule(&moved.dwork, K_MSEC(5));
    EXPECT_EQ(k_work_reschedule(&moved.dwork, K_MSEC(50)), 1);
    k_work_schedule(&dropped.dwork, K_MSEC(10));
    EXPECT_EQ(k_work_cancel_delayable(&dropped.dwork), 0);
    EXPECT_FALSE(k_work_delayable_is_pending(&dropped.dwork));
    ASSERT_TRUE(sim_test::eventually([&] { return moved.runs == 1; }));
    // A run at the original 5 ms would show about 50 ticks here.
    EXPECT_GE(moved.ran_at - start, 500);
    k_msleep(20);
    EXPECT_EQ(order(), "m");
}

TEST_F(SimWork, WorkSubmittedWhileRunningRunsAgain) {
    static Job again;
    static std::atomic<int> result{-1};
    k_work_init_delayable(&again.dwork, [](k_work *work) {
        // Only the first run resubmits, otherwise the item would requeue itself forever.
        if (again.runs++ == 0) result = k_work_submit(work);
    });
    k_work_submit(&again.dwork.work);
    ASSERT_TRUE(sim_test::eventually([] { return again.runs == 2; }));
    // 2 means the item was running and has been queued again, as opposed to 1 for an idle item.
    EXPECT_EQ(result, 2);
}
