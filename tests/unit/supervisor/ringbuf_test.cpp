/*
 * Drives the byte ring buffer over small arrays owned by the tests: filling, wrapping, bulk moves,
 * clearing and a failed init. Single puts and gets report failure with -1, while the bulk calls
 * return how many bytes they moved. With so little storage, the full, empty and wrapped states
 * come up after a few calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "py/ringbuf.h"

TEST(Ringbuf, FillsToCapacityRefusesMoreAndKeepsOrder) {
    uint8_t storage[4];
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_init(&r, storage, sizeof storage));
    for (int i = 1; i <= 4; i++) {
        EXPECT_EQ(ringbuf_put(&r, uint8_t(i)), 0);
    }
    // The whole storage is usable: four bytes fit in four, with no slot kept free to tell full
    // from empty.
    EXPECT_EQ(ringbuf_put(&r, 5), -1);
    EXPECT_EQ(ringbuf_num_filled(&r), 4u);
    EXPECT_EQ(ringbuf_num_empty(&r), 0u);
    for (int i = 1; i <= 4; i++) {
        EXPECT_EQ(ringbuf_get(&r), i);
    }
    EXPECT_EQ(ringbuf_get(&r), -1);
}

TEST(Ringbuf, WrapsAroundWithAllByteValues) {
    uint8_t storage[5];
    ringbuf_t r;
    ringbuf_init(&r, storage, sizeof storage);
    // Uneven put and get counts move the indices across the end many times.
    std::vector<uint8_t> out;
    int next = 0;
    // A round puts up to three bytes and takes two, so the buffer gains one per round until it is
    // full. A refused put leaves next unchanged and the same value is tried again. After 255 is
    // in, the loop runs on to drain the rest.
    while (next < 256 || ringbuf_num_filled(&r) > 0) {
        for (int k = 0; k < 3 && next < 256; k++) {
            if (ringbuf_put(&r, uint8_t(next)) == 0) {
                next++;
            }
        }
        for (int k = 0; k < 2; k++) {
            int byte = ringbuf_get(&r);
            if (byte >= 0) {
                out.push_back(uint8_t(byte));
            }
        }
    }
    ASSERT_EQ(out.size(), 256u);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(out[i], i);
    }
}

TEST(Ringbuf, BulkMovesStopAtFullAndEmpty) {
    uint8_t storage[4];
    ringbuf_t r;
    ringbuf_init(&r, storage, sizeof storage);
    const uint8_t data[6] = {10, 11, 12, 13, 14, 15};
    EXPECT_EQ(ringbuf_put_n(&r, data, 6), 4u);
    uint8_t got[6] = {};
    EXPECT_EQ(ringbuf_get_n(&r, got, 2), 2u);
    // Only the two slots just read are free, so 14 and 15 have to wrap to the start of the
    // storage.
    EXPECT_EQ(ringbuf_put_n(&r, data + 4, 2), 2u);
    EXPECT_EQ(ringbuf_get_n(&r, got + 2, 6), 4u);
    const uint8_t expected[6] = {10, 11, 12, 13, 14, 15};
    EXPECT_EQ(0, memcmp(got, expected, 6));
    EXPECT_EQ(ringbuf_get_n(&r, got, 1), 0u);
}

TEST(Ringbuf, ClearEmptiesAndMissingStorageHoldsNothing) {
    uint8_t storage[3];
    ringbuf_t r;
    ringbuf_init(&r, storage, sizeof storage);
    ringbuf_put(&r, 1);
    ringbuf_put(&r, 2);
    ringbuf_clear(&r);
    EXPECT_EQ(ringbuf_num_filled(&r), 0u);
    EXPECT_EQ(ringbuf_get(&r), -1);
    EXPECT_EQ(ringbuf_num_empty(&r), 3u);

    ringbuf_t none;
    // After the failed init the object acts as a buffer of capacity 0, whatever size was asked
    // for.
    EXPECT_FALSE(ringbuf_init(&none, nullptr, 16));
    EXPECT_EQ(ringbuf_put(&none, 1), -1);
    EXPECT_EQ(ringbuf_get(&none), -1);
    EXPECT_EQ(ringbuf_num_empty(&none), 0u);
}
