// Events, semaphores, mutexes, message queues and poll signals, with and
// without timeouts, woken from other threads.
#include <zephyr/kernel.h>

#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim_test_util.h"

using sim_test::monotonic_us;

namespace {

// Runs `fn` on another thread after `delay_ms`.
std::thread later(int delay_ms, std::function<void()> fn) {
    // Captures by value because this function returns before the body runs. Whatever fn itself
    // refers to must live until the caller joins the thread, and an unjoined std::thread ends the
    // program when destroyed.
    return std::thread([delay_ms, fn] {
        k_msleep(delay_ms);
        fn();
    });
}

}  // namespace

TEST(SimEvent, WaitTimesOutThenWakesOnPost) {
    k_event event;
    k_event_init(&event);
    int64_t start = monotonic_us();
    EXPECT_EQ(k_event_wait(&event, 0x2, false, K_MSEC(20)), 0u);
    EXPECT_GE(monotonic_us() - start, 20000);
    EXPECT_EQ(k_event_wait(&event, 0x2, false, K_NO_WAIT), 0u);

    std::thread poster = later(10, [&] { k_event_post(&event, 0x6); });
    // Any one of the wanted bits is enough. Of the posted 0x6 only 0x2 is in the mask 0x3, so the
    // result is 0x2 and not the whole set.
    EXPECT_EQ(k_event_wait(&event, 0x2 | 0x1, false, K_FOREVER), 0x2u);
    poster.join();
    EXPECT_EQ(event.events, 0x6u) << "waiting does not consume events";
}

TEST(SimEvent, SetClearResetAndWaitAll) {
    k_event event;
    k_event_init(&event);
    EXPECT_EQ(k_event_post(&event, 0x1), 0u);
    // Set replaces all bits, so 0x1 is lost and 0x4 remains; the result is what was held before.
    EXPECT_EQ(k_event_set(&event, 0x4), 0x1u);
    // Only bits in the mask 0x2 may change, so the 0x1 in the new value is dropped and 0x4 is
    // kept, leaving 0x6.
    EXPECT_EQ(k_event_set_masked(&event, 0x3, 0x2), 0x4u);
    EXPECT_EQ(k_event_clear(&event, 0x4), 0x6u);
    EXPECT_EQ(event.events, 0x2u);
    // Only 0x2 is set, and a partial match does not satisfy a wait for all bits, so this times out
    // with 0.
    EXPECT_EQ(k_event_wait_all(&event, 0x3, false, K_MSEC(5)), 0u);
    std::thread poster = later(5, [&] { k_event_post(&event, 0x1); });
    EXPECT_EQ(k_event_wait_all(&event, 0x3, false, K_MSEC(2000)), 0x3u);
    poster.join();
    // reset clears what was set before the wait began.
    EXPECT_EQ(k_event_wait(&event, 0x1, true, K_MSEC(5)), 0u);
}

TEST(SimSem, TakeGiveLimitAndErrors) {
    k_sem sem;
    // Refused because the initial count exceeds the limit; the next call is refused for a limit of
    // zero.
    EXPECT_EQ(k_sem_init(&sem, 2, 1), -EINVAL);
    EXPECT_EQ(k_sem_init(&sem, 0, 0), -EINVAL);
    ASSERT_EQ(k_sem_init(&sem, 1, 2), 0);
    EXPECT_EQ(k_sem_take(&sem, K_NO_WAIT), 0);
    // The error tells the cases apart: -EBUSY when no wait was allowed, -EAGAIN when a wait ran
    // out.
    EXPECT_EQ(k_sem_take(&sem, K_NO_WAIT), -EBUSY);
    int64_t start = monotonic_us();
    EXPECT_EQ(k_sem_take(&sem, K_MSEC(15)), -EAGAIN);
    EXPECT_GE(monotonic_us() - start, 15000);
    for (int i = 0; i < 5; ++i) k_sem_give(&sem);
    EXPECT_EQ(k_sem_count_get(&sem), 2u) << "the limit caps the count";
    // Drops the count from 2 to 0, so that the take below has to wait for the other thread's give.
    k_sem_reset(&sem);
    std::thread giver = later(5, [&] { k_sem_give(&sem); });
    EXPECT_EQ(k_sem_take(&sem, K_FOREVER), 0);
    giver.join();
}

TEST(SimMutex, RecursiveAndOwnedByItsThread) {
    k_mutex mutex;
    k_mutex_init(&mutex);
    // Unlocking a mutex nobody holds gives -EINVAL, while unlocking one held by another thread
    // gives -EPERM.
    EXPECT_EQ(k_mutex_unlock(&mutex), -EINVAL);
    ASSERT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), 0);
    ASSERT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), 0);
    // The owner lets go only once the other thread has seen it held, and
    // says when its last level goes: the other thread may get the mutex
    // only after that, however the two threads are scheduled.
    k_sem checked;
    k_sem_init(&checked, 0, 1);
    std::atomic<bool> released{false};
    std::thread other([&] {
        EXPECT_EQ(k_mutex_unlock(&mutex), -EPERM);
        EXPECT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), -EBUSY);
        EXPECT_EQ(k_mutex_lock(&mutex, K_MSEC(5)), -EAGAIN);
        k_sem_give(&checked);
        // Blocks until the owner's last level is gone, so by then the flag must be set.
        EXPECT_EQ(k_mutex_lock(&mutex, K_FOREVER), 0);
        EXPECT_TRUE(released) << "taken while the owner still held a level";
        EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    });
    ASSERT_EQ(k_sem_take(&checked, K_FOREVER), 0);
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    // The depth goes from 2 to 1 with the unlock above, back to 2 here, and to 1 again below.
    EXPECT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), 0) << "the owner may lock again while it holds a level";
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    // Has to come before the last unlock. Set afterwards, the other thread could already own the
    // mutex and still read false.
    released = true;
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    other.join();
    // Runs after the join, when the other thread has given the mutex back and it has no owner.
    EXPECT_EQ(k_mutex_unlock(&mutex), -EINVAL);
}

TEST(SimMsgq, CopiesMessagesInOrderAroundTheRing) {
    K_MSGQ_DEFINE(queue, sizeof(uint32_t), 3, 4);
    uint32_t out = 0;
    EXPECT_EQ(k_msgq_get(&queue, &out, K_NO_WAIT), -ENOMSG);
    EXPECT_EQ(k_msgq_peek(&queue, &out), -ENOMSG);
    // Several rounds wrap the ring.
    for (uint32_t round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < 3; ++i) {
            // Makes each value unique across rounds: round 1 sends 10, 11 and 12, so a stale slot
            // would show.
            uint32_t message = round * 10 + i;
            EXPECT_EQ(k_msgq_put(&queue, &message, K_NO_WAIT), 0);
        }
        // Refused twice by the full queue, so 99 must not turn up in the reads below.
        uint32_t extra = 99;
        EXPECT_EQ(k_msgq_put(&queue, &extra, K_NO_WAIT), -ENOMSG);
        EXPECT_EQ(k_msgq_put(&queue, &extra, K_MSEC(5)), -EAGAIN);
        EXPECT_EQ(k_msgq_num_used_get(&queue), 3u);
        EXPECT_EQ(k_msgq_num_free_get(&queue), 0u);
        // Peek leaves the message in place; the first get below returns the same value.
        EXPECT_EQ(k_msgq_peek(&queue, &out), 0);
        EXPECT_EQ(out, round * 10);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(k_msgq_get(&queue, &out, K_NO_WAIT), 0);
            EXPECT_EQ(out, round * 10 + i);
        }
    }
    uint32_t message = 7;
    k_msgq_put(&queue, &message, K_NO_WAIT);
    k_msgq_purge(&queue);
    EXPECT_EQ(k_msgq_num_used_get(&queue), 0u);
    EXPECT_EQ(k_msgq_get(&queue, &out, K_MSEC(5)), -EAGAIN);
}

TEST(SimMsgq, BlockedReaderAndWriterAreWoken) {
    // An array of uint32_t gives the ring the alignment its messages need.
    uint32_t buffer[1];
    k_msgq queue;
    k_msgq_init(&queue, reinterpret_cast<char *>(buffer), sizeof(uint32_t), 1);
    std::thread producer = later(5, [&] {
        // With room for one message, the producer waits whenever the reader has not emptied the
        // slot. The queue copies each message, so passing the address of the loop variable is
        // fine.
        for (uint32_t i = 1; i <= 50; ++i) EXPECT_EQ(k_msgq_put(&queue, &i, K_FOREVER), 0);
    });
    for (uint32_t i = 1; i <= 50; ++i) {
        uint32_t out = 0;
        // Waits on an empty queue at first, because the producer starts 5 ms late. The time limit
        // turns a lost wake-up into a failure and not a hang.
        ASSERT_EQ(k_msgq_get(&queue, &out, K_MSEC(2000)), 0);
        EXPECT_EQ(out, i);
    }
    producer.join();
}

TEST(SimPollSignal, RaiseCheckReset) {
    k_poll_signal signal;
    k_poll_signal_init(&signal);
    // Both outputs start at 1, so the 0 expected below proves that the check wrote the flag.
    unsigned signaled = 1;
    int result = 1;
    k_poll_signal_check(&signal, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
    EXPECT_EQ(k_poll_signal_raise(&signal, -5), 0);
    k_poll_signal_check(&signal, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, -5);
    k_poll_signal_reset(&signal);
    k_poll_signal_check(&signal, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
}
