// The background queue against the collected heap: what a run leaves queued
// and what the collector keeps alive.
#include <vector>

#include "collected_heap.h"
#include "py/gc.h"
#include "py/mem.h"
#include "supervisor/shared/background_callback.h"

namespace {

std::vector<intptr_t> ran;
void record_run(void *data) {
    ran.push_back(reinterpret_cast<intptr_t>(data));
}

void *tag(intptr_t id) {
    return reinterpret_cast<void *>(id);
}

// The collector reports a size of 0 for a block that is no longer allocated.
bool alive(const void *p) {
    return gc_nbytes(p) != 0;
}

class BackgroundQueueOnHeap : public CollectedHeap {
protected:
    void SetUp() override {
        CollectedHeap::SetUp();
        ran.clear();
    }
    void TearDown() override {
        // Jobs must run while the heap still exists, since a queued record or its data may live in
        // it.
        background_callback_run_all();
        CollectedHeap::TearDown();
    }
};

// A reset drops a job if its record or its data lies in the heap. Here that takes out on_heap and
// with_heap_data, while tags 1 and 4 are small numbers that point to no heap block.
TEST_F(BackgroundQueueOnHeap, ResetDropsJobsTiedToTheHeapAndKeepsTheRestInOrder) {
    static background_callback_t first, with_heap_data, last;
    auto *on_heap = static_cast<background_callback_t *>(m_malloc(sizeof(background_callback_t)));
    void *heap_data = m_malloc(16);
    background_callback_add(&first, record_run, tag(1));
    background_callback_add(on_heap, record_run, tag(2));
    background_callback_add(&with_heap_data, record_run, heap_data);
    background_callback_add(&last, record_run, tag(4));

    background_callback_reset();
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<intptr_t>{1, 4}));

    // A dropped static record is unlinked and can be queued again.
    background_callback_add(&with_heap_data, record_run, tag(3));
    background_callback_add(&first, record_run, tag(1));
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<intptr_t>{1, 4, 3, 1}));
}

TEST_F(BackgroundQueueOnHeap, QueuedDataIsARootOfTheCollector) {
    static background_callback_t job;
    void *queued = m_malloc(32);
    void *unreferenced = m_malloc(32);
    background_callback_add(&job, record_run, queued);
    // The collection's only roots come from the queue, so the local pointers keep nothing alive.
    // The queued block survives through the static job's data pointer alone.
    gc_collect();
    EXPECT_TRUE(alive(queued));
    EXPECT_FALSE(alive(unreferenced));
    background_callback_run_all();
}

} // namespace
