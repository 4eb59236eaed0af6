// Allocation, freeing and reallocation.
#include <cstring>

#include "heap_fixture.h"

namespace {

// An empty range counts as a match.
bool all_bytes(const void *p, uint8_t value, size_t n) {
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != value) {
            return false;
        }
    }
    return true;
}

// Sizes go up to the next multiple of 16: 33 bytes take 3 blocks, or 48 bytes, and 1000 take 63,
// or 1008. A request for 0 bytes gives null and is not an error.
TEST_F(HeapTest, SizesRoundUpToWholeBlocks) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_FALSE(raises_memory_error([] { EXPECT_EQ(m_malloc(0), nullptr); }));
    struct {
        size_t request, bytes;
    } cases[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {1000, 1008}};
    for (auto c : cases) {
        void *p = gc_alloc(c.request, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.bytes) << c.request;
        // The check covers the rounded size, so the padding past the request must be zero as well.
        EXPECT_TRUE(all_bytes(p, 0, c.bytes)) << "not zero-filled";
        gc_free(p);
    }
    // 17 bytes already own two blocks, so growing to 32 needs no new block and works with moving
    // forbidden.
    void *p = gc_alloc(17, 0);
    EXPECT_EQ(gc_realloc(p, 32, false), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
}

TEST_F(HeapTest, FreedBlocksAreReused) {
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(64, 0);
    gc_free(a);
    EXPECT_EQ(gc_alloc(16, 0), a);
    gc_free(b);
    // The 48 bytes take three of the four blocks that b gave up, so the address is the same.
    void *c = gc_alloc(48, 0);
    EXPECT_EQ(c, b);
    gc_free(nullptr);
    gc_free((uint8_t *)c + 16); // not the start of an allocation: ignored
    EXPECT_EQ(gc_nbytes(c), 48u);
}

TEST_F(HeapTest, ShrinkReleasesTheTail) {
    uint8_t *p = (uint8_t *)gc_alloc(160, 0);
    std::memset(p, 0x5A, 160);
    // 20 bytes need two of the ten blocks. The other eight make a run of 128 bytes, exactly what
    // the last request asks for.
    EXPECT_EQ(gc_realloc(p, 20, true), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
    EXPECT_TRUE(all_bytes(p, 0x5A, 32));
    // The released blocks right after it are free again.
    EXPECT_EQ(gc_alloc(128, 0), p + 32);
}

TEST_F(HeapTest, GrowInPlaceZeroFillsOnlyTheNewBlocks) {
    uint8_t *p = (uint8_t *)gc_alloc(32, 0);
    std::memset(p, 0x77, 32);
    // Nothing was allocated after p, so it can grow from two blocks to five where it stands. The
    // three new blocks account for the 48 zero bytes.
    EXPECT_EQ(gc_realloc(p, 80, false), p);
    EXPECT_EQ(gc_nbytes(p), 80u);
    EXPECT_TRUE(all_bytes(p, 0x77, 32));
    EXPECT_TRUE(all_bytes(p + 32, 0, 48));
}

TEST_F(HeapTest, BlockedGrowthMovesOnlyWhenAllowed) {
    uint8_t *p = (uint8_t *)gc_alloc(32, GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_COLLECT);
    // The blocker takes the block right behind p, so p cannot grow in place. It is rooted to
    // survive the collections below.
    void *blocker = gc_alloc(16, 0);
    heap_test::roots = {blocker};
    std::memset(p, 0x33, 32);
    // A refused growth must leave the old allocation as it was, because the caller still owns it.
    EXPECT_EQ(gc_realloc(p, 64, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), 32u);
    uint8_t *q = (uint8_t *)gc_realloc(p, 64, true);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(gc_nbytes(p), 0u) << "old allocation not freed";
    EXPECT_TRUE(all_bytes(q, 0x33, 32));
    EXPECT_TRUE(all_bytes(q + 32, 0, 32));
    // Still unscanned: an object only it points at dies.  Still finalised.
    void *child = gc_alloc(16, 0);
    std::memcpy(q, &child, sizeof child);
    heap_test::roots.push_back(q);
    collect_roots_only();
    EXPECT_EQ(gc_nbytes(child), 0u);
    // With its root gone, q is garbage, and a count of one shows that the finaliser flag moved
    // with it.
    heap_test::roots.pop_back();
    collect_roots_only();
    EXPECT_EQ(heap_test::finalised[q], 1);
}

TEST_F(HeapTest, ReallocEdgeCases) {
    // Reallocating null acts as an allocation, with 40 bytes rounded up to 48. Reallocating to 0
    // bytes acts as a free and returns null.
    void *p = gc_realloc(nullptr, 40, false);
    EXPECT_EQ(gc_nbytes(p), 48u);
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), 0u);
    int local = 0;
    EXPECT_EQ(gc_realloc(&local, 32, true), nullptr) << "not a heap pointer";
    // The m_ forms: 0 bytes frees without raising; growth moves as needed.
    void *q = m_realloc(nullptr, 16);
    EXPECT_EQ(gc_nbytes(q), 16u);
    // This block sits behind q, so growth has to move. The attempt that may not move returns null
    // and leaves q valid for the next call.
    void *blocker = m_malloc(16);
    heap_test::roots = {blocker};
    EXPECT_EQ(m_realloc_maybe(q, 64, false), nullptr);
    void *moved = m_realloc(q, 64);
    EXPECT_NE(moved, q);
    EXPECT_EQ(gc_nbytes(moved), 64u);
    EXPECT_FALSE(raises_memory_error([&] { EXPECT_EQ(m_realloc(moved, 0), nullptr); }));
    EXPECT_EQ(gc_nbytes(moved), 0u);
}

TEST_F(HeapTest, LockedHeapRefusesAllocationAndDefersFrees) {
    void *p = gc_alloc(16, 0);
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    // The free has no effect under the lock. Nothing in roots names p, so the collection after
    // unlocking can reclaim it.
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 16u) << "free must wait while locked";
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    collect_roots_only();
    EXPECT_EQ(gc_nbytes(p), 0u) << "the collector frees it instead";
}

TEST_F(HeapTest, ExhaustionRaisesAndLeavesTheHeapUsable) {
    // Rooted so that a collection during the failing requests cannot take it.
    void *keep = m_malloc(64);
    heap_test::roots = {keep};
    EXPECT_TRUE(raises_memory_error([] { m_malloc(kHeapBytes); }));
    EXPECT_EQ(heap_test::memory_error_bytes, kHeapBytes);
    EXPECT_EQ(m_malloc_maybe(kHeapBytes), nullptr);
    // Sizes that cannot even be computed are an exhausted heap too.
    EXPECT_EQ(gc_alloc(SIZE_MAX, 0), nullptr);
    EXPECT_TRUE(raises_memory_error([] { m_new(uint32_t, SIZE_MAX / 2); }));
    // The elements alone come to SIZE_MAX - 3 bytes, and adding an 8-byte header would wrap to 4,
    // a request that would wrongly succeed.
    EXPECT_TRUE(raises_memory_error([] { m_new_obj_var(uint64_t, uint32_t, SIZE_MAX / 4); }));
    EXPECT_TRUE(raises_memory_error([&] { m_realloc(keep, SIZE_MAX - 3); }));
    // The failed reallocation must not have freed or resized keep.
    EXPECT_EQ(gc_nbytes(keep), 64u);
    EXPECT_NE(m_malloc(1024), nullptr);
    EXPECT_HEAP_SOUND();
}

TEST_F(HeapTest, AllocationFlagsOfTheMallocFamily) {
    // A finaliser object is finalised; an unscanned buffer keeps nothing alive.
    void *obj = m_malloc_with_finaliser(16);
    *(void **)obj = &obj; // a non-null type word
    uint8_t *bytes = (uint8_t *)m_malloc_without_collect(16);
    void *child = m_malloc(16);
    std::memcpy(bytes, &child, sizeof child);
    // Only bytes is rooted, so obj becomes garbage and is finalised, and child goes too although
    // bytes holds its address.
    heap_test::roots = {bytes};
    collect_roots_only();
    EXPECT_EQ(heap_test::finalised[obj], 1);
    EXPECT_EQ(gc_nbytes(child), 0u);
    EXPECT_EQ(gc_nbytes(bytes), 16u);
    // An object record gets its type word.
    static const int fake_type = 0;
    void *rec = ql_obj_malloc_helper(24, (const ql_obj_type_t *)&fake_type);
    EXPECT_EQ(*(const void **)rec, &fake_type);
}

TEST_F(HeapTest, HeapInfo) {
    gc_info_t before;
    gc_info(&before);
    EXPECT_EQ(before.used, 0u);
    EXPECT_EQ(before.free, before.total);
    // max_free counts blocks while total counts bytes. On an empty heap a single free run covers
    // everything.
    EXPECT_EQ(before.max_free * 16, before.total);
    gc_alloc(16, 0);
    gc_alloc(16, 0);
    gc_alloc(32, 0);
    // 100 bytes round up to 7 blocks, or 112 bytes, which makes this the largest allocation
    // reported below.
    gc_alloc(100, 0);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 16u + 16 + 32 + 112);
    EXPECT_EQ(info.used + info.free, info.total);
    EXPECT_EQ(info.num_1block, 2u);
    EXPECT_EQ(info.num_2block, 1u);
    EXPECT_EQ(info.max_block, 7u);
    heap_test::port_avail = 12345;
    gc_info(&info);
    EXPECT_EQ(info.max_new_split, 12345u);
}

TEST_F(HeapTest, TrackedAllocationsLiveUntilFreed) {
    uint8_t *a = (uint8_t *)m_tracked_calloc(10, 3);
    uint8_t *b = (uint8_t *)m_tracked_calloc(1, 100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(all_bytes(a, 0, 30));
    a[29] = 1;
    // Neither a nor b is in roots, so only the tracking itself can keep them alive.
    collect_roots_only();
    EXPECT_EQ(a[29], 1);
    // The heap block starts at the tracking node in front of the data, so the size is asked for at
    // that address.
    EXPECT_GE(gc_nbytes(a - sizeof(m_tracked_node_t)), 30u) << "tracked data freed by the collector";
    m_tracked_free(a);
    collect_roots_only();
    EXPECT_EQ(gc_nbytes(a - sizeof(m_tracked_node_t)), 0u);
    EXPECT_GE(gc_nbytes(b - sizeof(m_tracked_node_t)), 100u);
    m_tracked_free(b);
    m_tracked_free(b); // twice: ignored
    m_tracked_free(nullptr);
    // The product overflows, and this call reports it with null instead of raising.
    EXPECT_EQ(m_tracked_calloc(SIZE_MAX / 2, 4), nullptr);
}

} // namespace

namespace {

// First fit across long stretches of taken blocks: with a one-block hole
// near the start (where the search begins), a gap of n >= 2 free blocks
// placed at any offset within the allocation table's bytes is found by a
// request of n blocks, and a request of n + 1 goes past it.
TEST_F(HeapTest, FirstFitFindsGapsAtEveryOffset) {
    struct {
        size_t gap_start, gap_blocks;
    } cases[] = {{40, 2}, {41, 2}, {42, 3}, {43, 5}, {44, 4}, {45, 8}, {47, 9}, {48, 16}, {61, 17},
                 {30, 3}, {31, 2}, {33, 14}, {34, 15}, {50, 30}, {63, 2}, {80, 16}};
    for (auto c : cases) {
        std::vector<void *> row;
        for (size_t i = 0; i < 100; ++i) {
            row.push_back(gc_alloc(16, 0));
            ASSERT_NE(row.back(), nullptr);
        }
        for (size_t i = 1; i < row.size(); ++i) {
            // Later checks turn row indexes into addresses, which holds only if the blocks lie
            // side by side.
            ASSERT_EQ((uint8_t *)row[i], (uint8_t *)row[0] + 16 * i) << "the row is not contiguous";
        }
        // A hole of one block is too small for any request below, so the search has to pass over
        // it.
        gc_free(row[1]);
        for (size_t i = c.gap_start; i < c.gap_start + c.gap_blocks; ++i) {
            gc_free(row[i]);
        }
        // The wider request goes first, while the gap is still open. It must skip the gap and land
        // behind the row; the highest gap ends at index 95, so taken blocks still close it off.
        void *wider = gc_alloc(16 * (c.gap_blocks + 1), 0);
        EXPECT_GE((uint8_t *)wider, (uint8_t *)row.back() + 16) << c.gap_start << " " << c.gap_blocks;
        void *fits = gc_alloc(16 * c.gap_blocks, 0);
        EXPECT_EQ(fits, row[c.gap_start]) << c.gap_start << " " << c.gap_blocks;
        gc_free(wider);
        gc_free(fits);
        // Blocks already freed are skipped, so the next case starts with the whole row released.
        for (size_t i = 0; i < row.size(); ++i) {
            if (i != 1 && (i < c.gap_start || i >= c.gap_start + c.gap_blocks)) {
                gc_free(row[i]);
            }
        }
    }
}

// A failed search remembers that no run of its size is left; freeing makes
// one again, below where a search for runs would otherwise begin.
TEST_F(HeapTest, RunFreedAfterAFailedSearchIsFound) {
    // The row is the root list itself, so each block is rooted as soon as it is added and no
    // collection can empty the heap again.
    std::vector<void *> &row = heap_test::roots;
    while (void *p = m_malloc_maybe(16)) {
        row.push_back(p);
    }
    // This also guarantees that indexes 50 to 53 exist and have taken neighbours.
    ASSERT_GT(row.size(), 100u);
    EXPECT_EQ(m_malloc_maybe(64), nullptr);
    // Four adjacent blocks make exactly the 64 bytes that were just refused.
    for (size_t i = 50; i < 54; ++i) {
        gc_free(row[i]);
    }
    EXPECT_HEAP_SOUND();
    EXPECT_EQ(m_malloc_maybe(64), row[50]);
    row.clear();
}

} // namespace
