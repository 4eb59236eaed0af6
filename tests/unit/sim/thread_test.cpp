/*
 * Checks the thread records that the simulated kernel keeps: stack bounds, identity, priority and
 * the results of joining. Entry functions here are lambdas without captures, as a plain function
 * pointer is needed, so they share data with the tests through globals or statics. The tests join
 * their threads before reading what those left behind.
 */
#include <zephyr/kernel.h>

#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// Compares the address of a local variable with the recorded range, whose end is exclusive. An
// empty range counts as a failure.
bool on_own_stack() {
    int local = 0;
    auto address = reinterpret_cast<uintptr_t>(&local);
    const k_thread *self = k_current_get();
    return self->stack_info.size > 0 && address >= self->stack_info.start &&
           address < self->stack_info.start + self->stack_info.size;
}

K_THREAD_STACK_DEFINE(g_stack, 128 * 1024);
k_thread g_thread;
std::atomic<bool> g_thread_on_stack;
std::atomic<k_tid_t> g_thread_self;

}  // namespace

TEST(SimThread, EveryThreadKnowsItsStack) {
    EXPECT_TRUE(on_own_stack()) << "a thread the stand-in did not create";
    k_tid_t created = k_thread_create(
        &g_thread, g_stack, K_THREAD_STACK_SIZEOF(g_stack),
        [](void *, void *, void *) {
            g_thread_on_stack = on_own_stack();
            g_thread_self = k_current_get();
        },
        nullptr, nullptr, nullptr, 5, 0, K_MSEC(5));
    // Read during the 5 ms start delay, so the priority must be recorded at creation and not when
    // the thread first runs.
    EXPECT_EQ(k_thread_priority_get(created), 5);
    ASSERT_EQ(k_thread_join(created, K_MSEC(2000)), 0);
    EXPECT_TRUE(g_thread_on_stack);
    EXPECT_EQ(g_thread_self.load(), created);
    // The stack given is the one used.
    EXPECT_EQ(g_thread.stack_info.start, reinterpret_cast<uintptr_t>(g_stack));
    EXPECT_EQ(g_thread.stack_info.size, sizeof g_stack);
}

TEST(SimThread, PriorityIsRecorded) {
    k_tid_t self = k_current_get();
    EXPECT_EQ(self, k_current_get());
    k_thread_priority_set(self, 14);
    // The priority is stored on the calling thread's record and is not put back afterwards.
    EXPECT_EQ(k_thread_priority_get(self), 14);
}

TEST(SimThread, JoinTimesOutOnARunningThread) {
    static K_THREAD_STACK_DEFINE(stack, 1024);
    static k_thread thread;
    static k_sem release;
    // Starts at zero, which keeps the thread blocked and so makes both early joins fail
    // predictably.
    k_sem_init(&release, 0, 1);
    k_tid_t tid = k_thread_create(
        &thread, stack, K_THREAD_STACK_SIZEOF(stack), [](void *, void *, void *) { k_sem_take(&release, K_FOREVER); },
        nullptr, nullptr, nullptr, 0, 0, K_NO_WAIT);
    EXPECT_EQ(k_thread_join(tid, K_NO_WAIT), -EBUSY);
    EXPECT_EQ(k_thread_join(tid, K_MSEC(5)), -EAGAIN);
    // Lets the entry function return; without it the final join would time out.
    k_sem_give(&release);
    EXPECT_EQ(k_thread_join(tid, K_MSEC(2000)), 0);
    // A firmware-sized stack is too small for host code: the thread ran on
    // a host stack, and says so.
    EXPECT_NE(thread.stack_info.start, reinterpret_cast<uintptr_t>(stack));
    // Only 1024 bytes were asked for, so the recorded size must be the larger one really in use.
    EXPECT_GT(thread.stack_info.size, sizeof stack);
}
