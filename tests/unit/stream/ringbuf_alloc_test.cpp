// Ring buffers whose storage comes from the collected heap.
#include <gtest/gtest.h>

#include "py/ringbuf.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace {

class RingbufAllocTest : public RuntimeTest {};

// A put of five bytes into four free places stores the first four and returns that count; a single
// put into the full buffer returns -1.
TEST_F(RingbufAllocTest, HeapStorageHoldsExactlyItsSize) {
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_alloc(&r, 4));
    EXPECT_EQ(ringbuf_num_empty(&r), 4u);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ringbuf_put_n(&r, data, 5), 4u);
    EXPECT_EQ(ringbuf_put(&r, 9), -1);
    uint8_t out[4] = {};
    EXPECT_EQ(ringbuf_get_n(&r, out, 4), 4u);
    // Folding the bytes into one number checks their values and their order together.
    EXPECT_EQ(out[0] * 1000 + out[1] * 100 + out[2] * 10 + out[3], 1234);
    EXPECT_EQ(ringbuf_get(&r), -1);
}

TEST_F(RingbufAllocTest, NoRoomLeavesAnEmptyUnusableBuffer) {
    ringbuf_t r;
    // After a failed allocation the buffer must count as having no room, so that put and get
    // return -1 without touching storage.
    EXPECT_FALSE(ringbuf_alloc(&r, 0x7fffffff));
    EXPECT_EQ(ringbuf_num_empty(&r), 0u);
    EXPECT_EQ(ringbuf_put(&r, 1), -1);
    EXPECT_EQ(ringbuf_get(&r), -1);
}

} // namespace
