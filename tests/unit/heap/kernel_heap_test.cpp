// The simulator's kernel heap: the k_* calls and their thread safety.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>

#include <cstring>
#include <thread>
#include <vector>

#include "sim/devices/memory/kernel_heap.h"

namespace {

bool in_arena(const void *p) {
    ferrule_ram_region_t arena = sim_kernel_heap_arena();
    return (const uint8_t *)p >= arena.start && (const uint8_t *)p < arena.end;
}

TEST(KernelHeap, CallsBehaveAsTheKernels) {
    size_t before = sim_kernel_heap_used();
    auto *p = (uint8_t *)k_malloc(64);
    ASSERT_TRUE(in_arena(p));
    // Dirties the block before it is freed, so that k_calloc has to clear the memory if it gets
    // the same bytes back.
    memset(p, 0xEE, 64);
    k_free(p);
    auto *zeroed = (uint8_t *)k_calloc(8, 8);
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(zeroed[i], 0) << "byte " << i;
    }
    // The product is 0x100010000, which cut to 32 bits would be a modest 0x10000.
    EXPECT_EQ(k_calloc(0x10000, 0x10001), nullptr) << "size overflow";
    EXPECT_EQ(k_malloc(SIM_KERNEL_HEAP_BYTES), nullptr);
    memset(zeroed, 0x42, 64);
    zeroed = (uint8_t *)k_realloc(zeroed, 4000);
    ASSERT_TRUE(in_arena(zeroed));
    EXPECT_EQ(zeroed[63], 0x42);
    // Resizing to zero frees the block, so there is no k_free for it and the usage below still has
    // to match.
    EXPECT_EQ(k_realloc(zeroed, 0), nullptr);
    k_free(nullptr);
    EXPECT_EQ(sim_kernel_heap_used(), before);
}

TEST(KernelHeap, ThreadsDoNotTrampleEachOther) {
    size_t before = sim_kernel_heap_used();
    std::vector<std::thread> threads;
    // One slot for each thread, sized up front: no two threads write the same element, so no lock
    // is needed.
    std::vector<int> damaged(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t, &damaged] {
            std::vector<uint8_t *> mine;
            for (int i = 0; i < 20000; i++) {
                if (mine.size() < 8) {
                    // Sizes run from 16 to 256 in steps of 40, so even the smallest holds the 16
                    // stamped bytes.
                    auto *p = (uint8_t *)k_malloc(16 + (i % 7) * 40);
                    if (p) {
                        memset(p, t, 16);
                        mine.push_back(p);
                    }
                    // A failed allocation is skipped, not counted as damage. Once eight blocks are
                    // held, each turn frees one and the next tries to refill.
                    continue;
                }
                uint8_t *p = mine[i % mine.size()];
                // Looks at both ends of the stamp, where a neighbour's overrun or a block handed
                // out twice would show.
                damaged[t] += p[0] != t || p[15] != t;
                mine.erase(mine.begin() + i % mine.size());
                k_free(p);
            }
            for (uint8_t *p : mine) {
                k_free(p);
            }
        });
    }
    // The joins come before the reads of damaged and of the usage, which would otherwise race with
    // the threads.
    for (auto &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
    }
    EXPECT_EQ(sim_kernel_heap_used(), before);
}

}  // namespace
