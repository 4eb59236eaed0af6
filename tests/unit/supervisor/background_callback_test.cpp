/*
 * Tests a queue of callback records that threads and timers fill and the interpreter's thread
 * drains. Most jobs log an id and their thread, others bump a counter, and the tests compare these
 * after background_callback_run_all. The log has no lock, so it relies on jobs running on the
 * draining thread. Tests whose records live on the stack must drain the queue before they return,
 * because it refers to the records themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <zephyr/kernel.h>

#include "port_setup.h"
#include "supervisor/shared/background_callback.h"

namespace {

struct Run {
    int id;
    std::thread::id thread;
};
std::vector<Run> runs;

void record_run(void *data) {
    runs.push_back({int(reinterpret_cast<intptr_t>(data)), std::this_thread::get_id()});
}

// The id travels as the pointer value itself and record_run casts it back; nothing ever
// dereferences it.
void *tag(int id) {
    return reinterpret_cast<void *>(intptr_t(id));
}

background_callback_t records[8];
std::atomic<bool> timer_queued{false};

void queue_second_half(k_timer *) {
    for (int i = 4; i < 8; i++) {
        background_callback_add(&records[i], record_run, tag(i));
    }
    // Set after the last add, so a test that sees it true knows that all four records are queued.
    timer_queued = true;
}

class BackgroundCallback : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_port_init();
        runs.clear();
    }
    // Drains what a test left queued so that the next one starts empty. A job that always requeues
    // itself would fail the check, so such a test has to disarm it first.
    void TearDown() override {
        background_callback_run_all();
        EXPECT_FALSE(background_callback_pending());
    }
};

TEST_F(BackgroundCallback, JobsFromThreadsAndTimersRunOnceInOrderOnTheCaller) {
    timer_queued = false;
    std::thread producer([] {
        for (int i = 0; i < 4; i++) {
            background_callback_add(&records[i], record_run, tag(i));
        }
    });
    // Joining before the timer starts fixes the order: records 0 to 3 are queued before 4 to 7.
    producer.join();
    k_timer timer;
    k_timer_init(&timer, queue_second_half, nullptr);
    k_timer_start(&timer, K_MSEC(5), K_NO_WAIT);
    while (!timer_queued) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(background_callback_pending());

    background_callback_run_all();
    ASSERT_EQ(runs.size(), 8u);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(runs[i].id, i);
        EXPECT_EQ(runs[i].thread, std::this_thread::get_id());
    }
    // A second run finds nothing, so the count stays at 8: running a record takes it off the
    // queue.
    background_callback_run_all();
    EXPECT_EQ(runs.size(), 8u);
}

int first_calls = 0;
void first_job(void *) {
    first_calls++;
}

TEST_F(BackgroundCallback, RequeueingKeepsOneEntryWithTheLatestJob) {
    first_calls = 0;
    background_callback_t cb = {};
    background_callback_t other = {};
    background_callback_add(&cb, first_job, nullptr);
    background_callback_add(&other, record_run, tag(1));
    // The record keeps its place at the front but takes the new function and data, so first_job
    // never runs and id 2 comes before id 1.
    background_callback_add(&cb, record_run, tag(2));
    background_callback_run_all();
    EXPECT_EQ(first_calls, 0);
    ASSERT_EQ(runs.size(), 2u);
    // Re-adding does not move the record behind later ones.
    EXPECT_EQ(runs[0].id, 2);
    EXPECT_EQ(runs[1].id, 1);
}

background_callback_t self_requeueing;
int self_runs = 0;
void requeue_self(void *) {
    self_runs++;
    background_callback_add(&self_requeueing, requeue_self, nullptr);
}

// A job queued during a run waits for the next run. If the same run picked it up, this one would
// never end.
TEST_F(BackgroundCallback, AJobThatRequeuesItselfRunsOncePerRun) {
    self_runs = 0;
    background_callback_add(&self_requeueing, requeue_self, nullptr);
    background_callback_run_all();
    EXPECT_EQ(self_runs, 1);
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(self_runs, 2);
    // The record is still queued at this point. With no function it is skipped in TearDown instead
    // of requeueing itself once more.
    self_requeueing.fun = nullptr;
}

TEST_F(BackgroundCallback, NullJobIsSkipped) {
    background_callback_t empty = {};
    background_callback_t job = {};
    background_callback_add(&empty, nullptr, tag(9));
    background_callback_add(&job, record_run, tag(3));
    background_callback_run_all();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, 3);
}

// The two marks enclose the inner run, so anything it ran would show up between 100 and 101.
void nested_run(void *) {
    runs.push_back({100, std::this_thread::get_id()});
    background_callback_run_all();
    runs.push_back({101, std::this_thread::get_id()});
}

TEST_F(BackgroundCallback, RunningFromInsideAJobDoesNothing) {
    background_callback_t outer = {};
    background_callback_t later = {};
    background_callback_add(&outer, nested_run, nullptr);
    background_callback_add(&later, record_run, tag(4));
    background_callback_run_all();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].id, 100);
    EXPECT_EQ(runs[1].id, 101);
    EXPECT_EQ(runs[2].id, 4);
}

TEST_F(BackgroundCallback, QueueingWakesAnIdleInterpreter) {
    // Use up wakes left over from earlier queueing.
    port_interrupt_after_ticks(0);
    port_idle_until_interrupt();

    // Static because the job is still queued when the test body ends; TearDown runs it.
    static background_callback_t job;
    std::thread producer([] {
        // The delay gives the test time to be asleep before the job arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        background_callback_add(&job, record_run, tag(5));
    });
    auto start = std::chrono::steady_clock::now();
    port_interrupt_after_ticks(10 * 1024);
    port_idle_until_interrupt();
    // Woken by the job, not by the 10 s limit.
    EXPECT_TRUE(background_callback_pending());
    EXPECT_LT(elapsed_ms(start), 5000.0);
    producer.join();

    // With a job queued the idle wait does not sleep at all.
    start = std::chrono::steady_clock::now();
    port_interrupt_after_ticks(10 * 1024);
    port_idle_until_interrupt();
    EXPECT_LT(elapsed_ms(start), 5000.0);
}

// Many producers hammer their own records while the interpreter drains:
// every request is served by a later run and nothing runs unrequested.
struct Counted {
    background_callback_t cb;
    std::atomic<int> requested;
    int runs;
};
void count_run(void *data) {
    Counted *c = static_cast<Counted *>(data);
    // Cleared when the job runs, so a flag still set after the last drain means that a request was
    // never served.
    c->requested = 0;
    c->runs++;
}

TEST_F(BackgroundCallback, ConcurrentProducersNeverLoseOrDuplicateARequest) {
    constexpr int kProducers = 4;
    constexpr int kAdds = 2000;
    std::vector<Counted> counted(kProducers * 2);
    for (Counted &c : counted) {
        c.cb = {};
        c.requested = 0;
        c.runs = 0;
    }
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; p++) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kAdds; i++) {
                // Each producer alternates between two records of its own, so each record gets
                // 1000 requests.
                Counted &c = counted[p * 2 + (i & 1)];
                // The flag is set before the add. The other way round, a run could clear it
                // between the two steps, and it would then be set with no run to come.
                c.requested = 1;
                background_callback_add(&c.cb, count_run, &c);
            }
            done++;
        });
    }
    while (done < kProducers) {
        background_callback_run_all();
    }
    for (std::thread &t : producers) {
        t.join();
    }
    // Serves requests that arrived after the last pass of the loop. All producers have ended, so
    // nothing can be queued behind it.
    background_callback_run_all();
    for (Counted &c : counted) {
        EXPECT_EQ(c.requested, 0);
        // Requests made while a record is still queued merge into one run, so the count may lie
        // anywhere from 1 to 1000.
        EXPECT_GE(c.runs, 1);
        EXPECT_LE(c.runs, kAdds / 2);
    }
}

} // namespace
