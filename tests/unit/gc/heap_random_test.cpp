// A long randomized run of allocations, frees, reallocations and
// collections, checking the tables and every live allocation's contents.
#include <cstring>
#include <random>

#include "heap_fixture.h"

namespace {

// The test's own record of an allocation. live[i] and roots[i] describe the same block, so both
// vectors are changed together at the same index.
struct live_t {
    uint8_t *ptr;
    size_t size;
    uint8_t tag;
};

bool intact(const live_t &l) {
    for (size_t i = 0; i < l.size; ++i) {
        if (l.ptr[i] != l.tag) {
            return false;
        }
    }
    return true;
}

TEST_F(HeapTest, RandomizedRunKeepsTheHeapSound) {
    std::mt19937 rng(12345);
    heap_test::port_avail = 64 * 1024;
    std::vector<live_t> live;
    auto sizes = std::uniform_int_distribution<size_t>(1, 600);
    for (int step = 0; step < 20000; ++step) {
        unsigned op = rng() % 16;
        // Of the 16 values, 0-6 allocate, 7-10 free, 11-14 reallocate and 15 collects. With 400
        // blocks live, 0-6 fall through to the free branch. An empty list forces an allocation,
        // which also keeps the modulo by live.size() below from dividing by zero.
        if ((op < 7 && live.size() < 400) || live.empty()) {
            size_t size = sizes(rng);
            unsigned flags = rng() % 2 ? (unsigned)GC_ALLOC_FLAG_DO_NOT_COLLECT : 0u;
            uint8_t *p = (uint8_t *)gc_alloc(size, flags);
            if (p != nullptr) {
                uint8_t tag = (uint8_t)(rng() | 1); // odd: never a heap pointer byte pattern
                std::memset(p, tag, size);
                live.push_back({p, size, tag});
                heap_test::roots.push_back(p);
            }
        } else if (op < 11) {
            size_t i = rng() % live.size();
            gc_free(live[i].ptr);
            live.erase(live.begin() + (long)i);
            heap_test::roots.erase(heap_test::roots.begin() + (long)i);
        } else if (op < 15) {
            size_t i = rng() % live.size();
            size_t size = sizes(rng);
            uint8_t *p = (uint8_t *)gc_realloc(live[i].ptr, size, rng() % 2);
            // On failure the old block is still owned, so its record and root stay as they were.
            if (p != nullptr) {
                // Growth adds bytes without the tag, and intact() compares all size bytes, so the
                // whole block is filled again.
                std::memset(p, live[i].tag, size);
                live[i].ptr = p;
                live[i].size = size;
                heap_test::roots[i] = p;
            }
        } else {
            collect_roots_only();
        }
        if (step % 97 == 0) {
            const char *what = nullptr;
            ASSERT_EQ(gc_verify(&what), 0u) << "step " << step << ": " << what;
            for (const live_t &l : live) {
                ASSERT_TRUE(intact(l)) << "step " << step;
                ASSERT_GE(gc_nbytes(l.ptr), l.size) << "step " << step;
            }
        }
    }
    // With no roots left, one collection has to empty the heap and give back the extra areas.
    heap_test::roots.clear();
    collect_roots_only();
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 0u);
    EXPECT_EQ(heap_test::port_blocks_out, 0u);
}

} // namespace
