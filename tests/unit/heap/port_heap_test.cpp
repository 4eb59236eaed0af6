// The port heap's region rules, its fallback to the RTOS allocator and the
// routing of blocks back to their owner, over tables of test regions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/devices/memory/kernel_heap.h"
#include "supervisor/port_heap_regions.h"

namespace {

// Backing store for a fake RAM region. Using 64-bit words aligns the start to 8 bytes, and sizes
// are expected in multiples of 8 because the division drops a remainder. range() points into the
// vector, so the Region has to outlive any heap laid over it.
struct Region {
    std::vector<uint64_t> words;
    explicit Region(size_t bytes) : words(bytes / 8) {}
    ferrule_ram_region_t range() { return {(uint8_t *)words.data(), (uint8_t *)(words.data() + words.size())}; }
};

bool in(const ferrule_ram_region_t &r, const void *p) {
    return (const uint8_t *)p >= r.start && (const uint8_t *)p < r.end;
}

bool same(const ferrule_ram_region_t &a, const ferrule_ram_region_t &b) {
    return a.start == b.start && a.end == b.end;
}

// Callback for tlsf_walk: user points to the running total, and free blocks add nothing.
void add_used(void *, size_t size, bool used, void *user) {
    if (used) {
        *static_cast<size_t *>(user) += size;
    }
}

// Counts used bytes from the blocks themselves, giving the tests a figure independent of
// heap.tlsf_bytes_used to hold that counter against.
size_t tlsf_used_by_walk(const port_heap_t &heap) {
    size_t used = 0;
    tlsf_walk(heap.tlsf, add_used, &used);
    return used;
}

// Holds regions of several sizes and one port heap that each test lays out over the ones it picks.
// The regions are members so that their memory stays valid as long as the heap that uses it.
class PortHeap : public ::testing::Test {
protected:
    Region big{0x20000};
    Region medium{0x6000};
    Region just_enough{PORT_HEAP_REGION_MIN};
    // One 8-byte word under the minimum, so that together with just_enough it pins the limit from
    // both sides.
    Region too_small{PORT_HEAP_REGION_MIN - 8};
    ferrule_ram_region_t rtos_arena = sim_kernel_heap_arena();
    port_heap_t heap{};

    // May be called again on the same heap: RegionRules does so for each case, which requires a
    // layout to replace the pool count and instance of the one before.
    void lay_out(std::vector<ferrule_ram_region_t> table) {
        port_heap_lay_out(&heap, table.data(), table.size());
    }

    // Tests against the pools the heap recorded, not the regions offered, so the unused tail of a
    // clipped region does not count as TLSF memory.
    bool in_tlsf(const void *p) const {
        for (size_t i = 0; i < heap.pool_count; i++) {
            if (in(heap.pools[i], p)) {
                return true;
            }
        }
        return false;
    }

    // Takes the largest free size from TLSF until nothing is left.
    std::vector<void *> exhaust_tlsf() {
        std::vector<void *> blocks;
        // Ends when the largest free size is 0. Each block taken must come from TLSF: one from the
        // RTOS allocator would leave that size unchanged and the loop would keep asking, hence the
        // break below.
        while (size_t largest = port_heap_largest_free(&heap)) {
            void *p = port_heap_malloc(&heap, largest);
            if (!in_tlsf(p)) {
                ADD_FAILURE() << "TLSF did not serve the largest free size " << largest;
                port_heap_free(&heap, p);
                break;
            }
            blocks.push_back(p);
        }
        return blocks;
    }
};

TEST_F(PortHeap, RegionRules) {
    struct Case {
        const char *name;
        std::vector<ferrule_ram_region_t> table;
        std::vector<ferrule_ram_region_t> pools;
    };
    // Pools are expected in table order. The position of just_enough matters: after big it becomes
    // a pool, but first in the table it is skipped, because the region that starts the instance
    // must hold more than the minimum.
    const Case cases[] = {
        {"small region skipped", {too_small.range(), big.range(), medium.range()}, {big.range(), medium.range()}},
        {"RTOS arena skipped", {rtos_arena, medium.range(), big.range()}, {medium.range(), big.range()}},
        {"1024 bytes make a pool", {big.range(), just_enough.range()}, {big.range(), just_enough.range()}},
        {"too small to create the instance", {just_enough.range(), big.range()}, {big.range()}},
        {"nothing usable", {too_small.range(), rtos_arena}, {}},
        {"empty table", {}, {}},
    };
    for (const Case &c : cases) {
        lay_out(c.table);
        ASSERT_EQ(heap.pool_count, c.pools.size()) << c.name;
        for (size_t i = 0; i < c.pools.size(); i++) {
            EXPECT_TRUE(same(heap.pools[i], c.pools[i])) << c.name << ": pool " << i;
        }
        // The instance exists exactly when there is a pool, so a null tlsf is the sign that the
        // RTOS allocator serves everything.
        EXPECT_EQ(heap.tlsf != nullptr, !c.pools.empty()) << c.name;
        if (heap.tlsf) {
            const char *what = nullptr;
            EXPECT_EQ(tlsf_check(heap.tlsf, &what), 0u) << c.name << ": " << what;
        }
    }
}

TEST_F(PortHeap, OversizedRegionIsUsedUpToThePoolLimit) {
    // 64 KiB over the limit. The pool is expected to start where the region does and to leave that
    // excess at the end unused.
    Region huge{TLSF_POOL_BYTES_MAX + 0x10000};
    lay_out({huge.range()});
    ASSERT_EQ(heap.pool_count, 1u);
    EXPECT_EQ(heap.pools[0].start, huge.range().start);
    EXPECT_EQ((size_t)(heap.pools[0].end - heap.pools[0].start), TLSF_POOL_BYTES_MAX);
    // Allows up to 32 KiB between the pool's size and the largest request it can serve.
    EXPECT_GT(port_heap_largest_free(&heap), TLSF_POOL_BYTES_MAX - 0x8000);
}

TEST_F(PortHeap, WithoutPoolsTheRtosAllocatorServesEverything) {
    lay_out({too_small.range()});
    // Without pools there is nothing to measure, so a fixed constant is reported.
    EXPECT_EQ(port_heap_largest_free(&heap), PORT_HEAP_LARGEST_WITHOUT_POOLS);
    size_t before = sim_kernel_heap_used();
    auto *p = (uint8_t *)port_heap_malloc(&heap, 100);
    ASSERT_TRUE(in(rtos_arena, p));
    memset(p, 0x5A, 100);
    p = (uint8_t *)port_heap_realloc(&heap, p, 3000);
    ASSERT_TRUE(in(rtos_arena, p));
    EXPECT_EQ(p[99], 0x5A);
    port_heap_free(&heap, p);
    EXPECT_EQ(sim_kernel_heap_used(), before);
    // Blocks from the RTOS allocator do not enter the TLSF counter, neither when made nor when
    // resized or freed.
    EXPECT_EQ(heap.tlsf_bytes_used, 0u);
}

TEST_F(PortHeap, FullTlsfFallsBackAndBlocksGoHomeByAddress) {
    lay_out({big.range(), medium.range()});
    std::vector<void *> tlsf_blocks = exhaust_tlsf();
    // One block is moved out below, and at least one more has to remain for the final loop to
    // return to TLSF.
    ASSERT_GE(tlsf_blocks.size(), 2u);
    EXPECT_EQ(heap.tlsf_bytes_used, tlsf_used_by_walk(heap));

    size_t kernel_before = sim_kernel_heap_used();
    auto *fallback = (uint8_t *)port_heap_malloc(&heap, 200);
    ASSERT_TRUE(in(rtos_arena, fallback)) << "a full TLSF hands over to the RTOS allocator";
    memset(fallback, 0x33, 200);

    // A TLSF block that must grow moves to the RTOS allocator, contents kept.
    // The last block taken is the smallest: its growth fits the RTOS heap.
    auto *moved = (uint8_t *)tlsf_blocks.back();
    // Taken off the list because the realloc below gives up this address, which the final loop
    // would otherwise free a second time.
    tlsf_blocks.pop_back();
    size_t moved_size = tlsf_block_size(moved);
    // Keeps the grown request under 8 KiB, small enough for the RTOS heap.
    ASSERT_LT(moved_size, 0x1000u);
    memset(moved, 0x77, moved_size);
    // TLSF has no free space at this point, so growing by 4096 bytes cannot be met there and has
    // to move the block.
    moved = (uint8_t *)port_heap_realloc(&heap, moved, moved_size + 4096);
    ASSERT_TRUE(in(rtos_arena, moved));
    EXPECT_EQ(moved[moved_size - 1], 0x77);
    // The move has to take the old block off the TLSF counter, which the walk confirms.
    EXPECT_EQ(heap.tlsf_bytes_used, tlsf_used_by_walk(heap));

    // Each block goes back to the allocator that made it.
    fallback = (uint8_t *)port_heap_realloc(&heap, fallback, 400);
    ASSERT_TRUE(in(rtos_arena, fallback));
    EXPECT_EQ(fallback[199], 0x33);
    port_heap_free(&heap, fallback);
    port_heap_free(&heap, moved);
    EXPECT_EQ(sim_kernel_heap_used(), kernel_before);
    for (void *p : tlsf_blocks) {
        port_heap_free(&heap, p);
    }
    EXPECT_EQ(heap.tlsf_bytes_used, 0u);
    const char *what = nullptr;
    EXPECT_EQ(tlsf_check(heap.tlsf, &what), 0u) << what;
}

TEST_F(PortHeap, LargestFreeIsWhatTlsfHandsOut) {
    lay_out({medium.range(), big.range()});
    std::vector<void *> blocks;
    // medium has only 24576 bytes, so the 70000 block has to come from big although medium is
    // first in the table.
    for (size_t size : {5000, 70000, 300, 9000, 20000}) {
        blocks.push_back(port_heap_malloc(&heap, size));
    }
    // Frees the 70000 and 9000 byte blocks, leaving holes of different sizes for the search to
    // choose between.
    port_heap_free(&heap, blocks[1]);
    port_heap_free(&heap, blocks[3]);
    size_t largest_block = 0;
    tlsf_walk(
        heap.tlsf,
        [](void *, size_t size, bool used, void *user) {
            auto *best = static_cast<size_t *>(user);
            *best = !used && size > *best ? size : *best;
        },
        &largest_block);
    EXPECT_GE(largest_block, 70000u);
    size_t largest = port_heap_largest_free(&heap);
    // A free block's size is not simply the largest request it can serve, so tlsf_max_request
    // converts it before the comparison.
    EXPECT_EQ(largest, tlsf_max_request(largest_block));
    // One byte more is beyond TLSF: it goes to the RTOS allocator (or fails).
    void *over = port_heap_malloc(&heap, largest + 1);
    // Holds for a null result too, since null lies in no pool, so both outcomes named above pass.
    EXPECT_FALSE(in_tlsf(over));
    port_heap_free(&heap, over);
    EXPECT_TRUE(in_tlsf(port_heap_malloc(&heap, largest)));
    EXPECT_EQ(heap.tlsf_bytes_used, tlsf_used_by_walk(heap));
}

TEST_F(PortHeap, ShrinkingToZeroFreesTheBlock) {
    lay_out({big.range()});
    void *p = port_heap_malloc(&heap, 1000);
    ASSERT_TRUE(in(heap.pools[0], p));
    // A size of zero frees the block and returns null, and the counter returning to 0 shows that
    // it was released.
    EXPECT_EQ(port_heap_realloc(&heap, p, 0), nullptr);
    EXPECT_EQ(heap.tlsf_bytes_used, 0u);
    // A null pointer makes realloc act as a plain allocation, served from TLSF here.
    void *q = port_heap_realloc(&heap, nullptr, 50);
    EXPECT_TRUE(in(heap.pools[0], q));
}

}  // namespace
