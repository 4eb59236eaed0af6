// The TLSF kit against a model of the live blocks, plus its boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "lib/tlsf/tlsf.h"

namespace {

// Memory for pools, deliberately misaligned by `skew` bytes.
struct Arena {
    // 64-bit words put the base on an 8-byte boundary, so `skew` alone decides how far `start` is
    // off. The count covers n + skew bytes with some left over: 700 bytes with skew 0 take 87 + 2
    // words, or 712 bytes.
    std::vector<uint64_t> words;
    uint8_t *start;
    size_t bytes;
    // `start` is computed from `words`, so `words` has to stay the earlier member. A copied Arena
    // would still point into the original's storage.
    Arena(size_t n, size_t skew) : words((n + skew) / 8 + 2), start((uint8_t *)words.data() + skew), bytes(n) {}
    bool contains(const void *p, size_t n) const {
        return (const uint8_t *)p >= start && (const uint8_t *)p + n <= start + bytes;
    }
};

struct BlockList {
    struct Entry {
        void *ptr;
        size_t size;
        bool used;
    };
    std::vector<Entry> blocks;
};

// The walk hands `user` back untouched, which is how the blocks reach the caller's list without a
// global.
void collect(void *ptr, size_t size, bool used, void *user) {
    static_cast<BlockList *>(user)->blocks.push_back({ptr, size, used});
}

BlockList walk_pool(const tlsf_pool_t *pool) {
    BlockList list;
    tlsf_walk_pool(pool, collect, &list);
    return list;
}

// Returns 0 when nothing is free, which AddedPoolServesAnExhaustedInstance uses to end its loop.
size_t largest_free(const tlsf_t *tlsf) {
    BlockList list;
    tlsf_walk(tlsf, collect, &list);
    size_t best = 0;
    for (auto &b : list.blocks) {
        if (!b.used) {
            best = std::max(best, b.size);
        }
    }
    return best;
}

// A failed ASSERT here returns only from this helper, so the calling test runs on unless it looks
// for the failure itself.
void expect_sound(const tlsf_t *tlsf) {
    const char *what = nullptr;
    size_t faults = tlsf_check(tlsf, &what);
    ASSERT_EQ(faults, 0u) << what;
}

// The i >> 8 term keeps one 256-byte stretch from looking like the next, as i * 7 repeats there:
// with seed 7, byte 0 is 149 and byte 256 is 150. Seeds that differ by a multiple of 256 give the
// same pattern.
uint8_t pattern(uint32_t seed, size_t i) {
    return (uint8_t)(seed * 131 + i * 7 + (i >> 8));
}

// A block the test owns. `size` is what was requested, not the possibly larger usable size, and
// `seed` is enough to recompute the contents, so no copy is kept.
struct Live {
    uint8_t *ptr;
    size_t size;
    uint32_t seed;
};

void fill(Live &b) {
    for (size_t i = 0; i < b.size; i++) {
        b.ptr[i] = pattern(b.seed, i);
    }
}

// Checks a prefix of n bytes rather than b.size, because after a shrinking realloc only the first
// part is still owned.
bool intact(const Live &b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (b.ptr[i] != pattern(b.seed, i)) {
            return false;
        }
    }
    return true;
}

class TlsfModel : public ::testing::Test {
protected:
    // Three pools of different sizes, two of them at misaligned addresses.
    Arena first{0x30000, 3};
    Arena second{0x9000, 5};
    Arena third{700, 0};
    tlsf_t *tlsf = nullptr;
    std::vector<tlsf_pool_t *> pools;
    // Same index as `pools`: the size of each pool's single free block before any allocation,
    // compared again once everything is freed.
    std::vector<size_t> fresh_sizes;
    std::vector<Live> live;
    // A fixed seed and plain modulo draws repeat the same sequence on each run, so a reported
    // operation number can be reproduced.
    std::mt19937 rng{12345};

    void SetUp() override {
        tlsf = tlsf_create(first.start, first.bytes);
        ASSERT_NE(tlsf, nullptr);
        // Read before other pools are added, while the list can only hold the pool made by
        // tlsf_create.
        pools.push_back(tlsf->pools);
        pools.push_back(tlsf_add_pool(tlsf, second.start, second.bytes));
        pools.push_back(tlsf_add_pool(tlsf, third.start, third.bytes));
        for (auto *pool : pools) {
            ASSERT_NE(pool, nullptr);
            BlockList list = walk_pool(pool);
            ASSERT_EQ(list.blocks.size(), 1u);
            ASSERT_FALSE(list.blocks[0].used);
            fresh_sizes.push_back(list.blocks[0].size);
        }
    }

    // Five draws in eight are below 300 bytes. The rest mix in tiny sizes, zero included, and
    // sizes up to 19999 that the 700-byte pool cannot hold.
    size_t random_size() {
        switch (rng() % 8) {
            case 0: return rng() % 16;
            case 1: return rng() % 20000;
            case 2: return rng() % 4096;
            default: return rng() % 300;
        }
    }

    bool in_some_arena(const void *p, size_t n) const {
        return first.contains(p, n) || second.contains(p, n) || third.contains(p, n);
    }

    // No two live blocks overlap, each lies in an arena, is aligned and
    // still holds its pattern.
    void verify_live() {
        // Sorting a copy leaves the order of `live`, which step() indexes at random, alone. In
        // address order, comparing each block with its successor is enough to find an overlap.
        std::vector<Live> sorted = live;
        std::sort(sorted.begin(), sorted.end(), [](const Live &a, const Live &b) { return a.ptr < b.ptr; });
        for (size_t i = 0; i < sorted.size(); i++) {
            const Live &b = sorted[i];
            // The bounds and overlap checks use the allocator's own size, so slack beyond the
            // request must not reach into a neighbour either.
            size_t usable = tlsf_block_size(b.ptr);
            ASSERT_GE(usable, b.size);
            ASSERT_EQ((uintptr_t)b.ptr % TLSF_ALIGN, 0u);
            ASSERT_TRUE(in_some_arena(b.ptr, usable));
            ASSERT_TRUE(intact(b, b.size)) << "block at " << (void *)b.ptr << " damaged";
            if (i + 1 < sorted.size()) {
                ASSERT_LE(b.ptr + usable, sorted[i + 1].ptr) << "live blocks overlap";
            }
        }
    }

    // One random operation; returns false when an allocation was refused.
    bool step(uint32_t seed) {
        // With nothing live only an allocation is possible, and rng() % live.size() below would
        // divide by zero. Otherwise 9 in 20 operations allocate and 6 in 20 free, so the heap
        // tends to fill up.
        unsigned op = live.empty() ? 0 : rng() % 20;
        if (op < 9) {
            size_t size = random_size();
            auto *p = (uint8_t *)tlsf_malloc(tlsf, size);
            if (!p) {
                return false;
            }
            live.push_back({p, size, seed});
            fill(live.back());
        } else if (op < 15) {
            size_t i = rng() % live.size();
            tlsf_free(tlsf, live[i].ptr);
            // Overwrites the freed entry with the last one, which is cheap because the order of
            // `live` carries no meaning.
            live[i] = live.back();
            live.pop_back();
        } else {
            Live &b = live[rng() % live.size()];
            // The + 1 rules out size 0, where realloc frees the block and returns null. That would
            // be taken for a refusal and leave a dead entry in `live`.
            size_t size = random_size() + 1;
            auto *p = (uint8_t *)tlsf_realloc(tlsf, b.ptr, size);
            if (!p) {
                EXPECT_TRUE(intact(b, b.size)) << "failed realloc touched the block";
                return false;
            }
            // Checked under the old seed before refilling, and only over the shorter length: 100
            // to 40 bytes and 40 to 100 both compare 40.
            Live moved{p, size, b.seed};
            EXPECT_TRUE(intact(moved, std::min(b.size, size))) << "realloc lost contents";
            b = {p, size, seed};
            fill(b);
        }
        return true;
    }
};

TEST_F(TlsfModel, RandomSequenceKeepsBlocksApartAndIntact) {
    size_t refused = 0;
    for (uint32_t i = 0; i < 30000; i++) {
        refused += !step(i);
        if (i % 97 == 0) {
            expect_sound(tlsf);
            verify_live();
        }
        // Stops at the first failure, since the ASSERTs in the helpers do not end this loop. Heap
        // checks run every 97 operations, so damage may be up to 96 operations older than the
        // number reported.
        if (::testing::Test::HasFailure()) {
            FAIL() << "after operation " << i;
        }
    }
    EXPECT_GT(refused, 100u) << "the sequence never filled the heap";
    expect_sound(tlsf);
    verify_live();
    for (auto &b : live) {
        tlsf_free(tlsf, b.ptr);
    }
    expect_sound(tlsf);
    for (size_t i = 0; i < pools.size(); i++) {
        BlockList list = walk_pool(pools[i]);
        ASSERT_EQ(list.blocks.size(), 1u) << "pool " << i << " did not coalesce";
        EXPECT_FALSE(list.blocks[0].used);
        // An equal size shows that no bytes stayed behind in leftover headers.
        EXPECT_EQ(list.blocks[0].size, fresh_sizes[i]);
    }
}

TEST_F(TlsfModel, ReallocStaysInPlaceWhenItCan) {
    auto *a = (uint8_t *)tlsf_malloc(tlsf, 100);
    auto *b = tlsf_malloc(tlsf, 400);
    // Keeps b from merging with the free space behind it, so a's neighbour offers about 400 bytes:
    // enough to grow to 300, not to 5000.
    auto *guard = tlsf_malloc(tlsf, 8);
    ASSERT_TRUE(a && b && guard);
    Live la{a, 100, 7};
    fill(la);
    tlsf_free(tlsf, b);
    // Grows into the freed neighbour, then shrinks, without moving.
    EXPECT_EQ(tlsf_realloc(tlsf, a, 300), a);
    EXPECT_TRUE(intact(la, 100));
    EXPECT_EQ(tlsf_realloc(tlsf, a, 40), a);
    EXPECT_TRUE(intact(la, 40));
    expect_sound(tlsf);
    // Too big for the neighbour: moves, keeping the contents.
    auto *moved = (uint8_t *)tlsf_realloc(tlsf, a, 5000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(intact({moved, 40, 7}, 40));
    // A request no pool can meet leaves the block alone.
    EXPECT_EQ(tlsf_realloc(tlsf, moved, TLSF_POOL_BYTES_MAX), nullptr);
    EXPECT_TRUE(intact({moved, 40, 7}, 40));
    // Size 0 acts as free, so null here is not a failure. With both blocks gone, the first pool
    // must be whole again.
    EXPECT_EQ(tlsf_realloc(tlsf, moved, 0), nullptr);
    EXPECT_EQ(tlsf_realloc(tlsf, guard, 0), nullptr);
    expect_sound(tlsf);
    EXPECT_EQ(largest_free(tlsf), fresh_sizes[0]);
}

// With a single free block of exactly `size` bytes, tlsf_max_request(size)
// is served from it and one byte more is not.
TEST(Tlsf, MaxRequestIsExactlyWhatAFreeBlockServes) {
    Arena arena(0x30000, 0);
    std::vector<size_t> sizes;
    for (size_t s = TLSF_BLOCK_MIN; s < 2048; s += 8) {
        sizes.push_back(s);
    }
    // Grows by an eighth, rounded down to a multiple of 8: 2048, 2304, 2592, 2912. The limit
    // leaves room in the arena for the lead block.
    for (size_t s = 2048; s < 0x28000; s = s * 9 / 8 & ~size_t(7)) {
        sizes.push_back(s);
        sizes.push_back(s + 8);
    }
    for (size_t size : sizes) {
        tlsf_t *tlsf = tlsf_create(arena.start, arena.bytes);
        ASSERT_NE(tlsf, nullptr);
        size_t whole = largest_free(tlsf);
        // Take everything, then shrink so that exactly `size` bytes come free.
        void *lead = tlsf_malloc(tlsf, tlsf_max_request(whole));
        ASSERT_NE(lead, nullptr);
        // The lead block keeps whole - size - header bytes. The block split off spends one header
        // on itself, leaving exactly `size`.
        ASSERT_EQ(tlsf_realloc(tlsf, lead, whole - size - TLSF_BLOCK_HEADER), lead);
        ASSERT_EQ(largest_free(tlsf), size);
        size_t max = tlsf_max_request(size);
        EXPECT_LE(max, size);
        // The larger request goes first, because a successful malloc(max) would use up the only
        // free block.
        EXPECT_EQ(tlsf_malloc(tlsf, max + 1), nullptr) << "free block " << size;
        EXPECT_NE(tlsf_malloc(tlsf, max), nullptr) << "free block " << size;
    }
}

TEST(Tlsf, PoolBounds) {
    Arena big(TLSF_POOL_BYTES_MAX + 8, 0);
    EXPECT_EQ(tlsf_create(big.start, TLSF_POOL_BYTES_MAX + 1), nullptr);
    EXPECT_EQ(tlsf_create(big.start, sizeof(tlsf_t) + 16), nullptr);
    // Starting one byte in still stays inside the arena, which has 8 bytes to spare.
    tlsf_t *tlsf = tlsf_create(big.start + 1, TLSF_POOL_BYTES_MAX);
    ASSERT_NE(tlsf, nullptr);
    EXPECT_EQ((uintptr_t)tlsf % TLSF_ALIGN, 0u);
    // The largest pool serves what its single free block promises.
    size_t whole = largest_free(tlsf);
    EXPECT_GT(whole, TLSF_POOL_BYTES_MAX - sizeof(tlsf_t) - 64);
    void *all = tlsf_malloc(tlsf, tlsf_max_request(whole));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(big.contains(all, tlsf_block_size(all)));
    EXPECT_EQ(tlsf_malloc(tlsf, TLSF_POOL_BYTES_MAX * 2), nullptr);
    // Rounding this size up would wrap around to a small one, so it must be refused rather than
    // served.
    EXPECT_EQ(tlsf_malloc(tlsf, SIZE_MAX), nullptr);
}

TEST(Tlsf, AddedPoolServesAnExhaustedInstance) {
    Arena arena(0x2000, 0);
    tlsf_t *tlsf = tlsf_create(arena.start, arena.bytes);
    ASSERT_NE(tlsf, nullptr);
    while (size_t largest = largest_free(tlsf)) {
        ASSERT_NE(tlsf_malloc(tlsf, tlsf_max_request(largest)), nullptr);
    }
    EXPECT_EQ(tlsf_malloc(tlsf, 1), nullptr);
    Arena small(64, 0);
    EXPECT_EQ(tlsf_add_pool(tlsf, small.start, 8), nullptr);
    EXPECT_EQ(tlsf_add_pool(tlsf, small.start, 0), nullptr);
    // 40 bytes from a misaligned start: room for one smallest block.
    ASSERT_NE(tlsf_add_pool(tlsf, small.start + 4, 40), nullptr);
    // The first arena is exhausted, so only the added pool can serve this.
    void *p = tlsf_malloc(tlsf, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(small.contains(p, tlsf_block_size(p)));
    expect_sound(tlsf);
}

// The checker sees each kind of damage.
TEST(Tlsf, CheckerReportsDamage) {
    struct Case {
        const char *name;
        // Gets two used blocks with a free hole between them. The lambdas capture nothing, so they
        // convert to plain function pointers.
        void (*damage)(tlsf_t *, uint8_t *a, uint8_t *b);
    };
    const Case cases[] = {
        {"size of a used block", [](tlsf_t *, uint8_t *a, uint8_t *) { ((size_t *)a)[-1] += 8; }},
        {"back link of a block", [](tlsf_t *, uint8_t *, uint8_t *b) { ((void **)b)[-2] = nullptr; }},
        {"free flag of a used block", [](tlsf_t *, uint8_t *a, uint8_t *) { ((size_t *)a)[-1] |= TLSF_BLOCK_FREE; }},
        {"second-level bitmap", [](tlsf_t *t, uint8_t *, uint8_t *) { t->sl_bitmap[0] ^= 1u << 5; }},
        {"first-level bitmap", [](tlsf_t *t, uint8_t *, uint8_t *) { t->fl_bitmap ^= 1u << 3; }},
        {"a list head", [](tlsf_t *t, uint8_t *, uint8_t *) {
             for (auto &level : t->lists) {
                 for (auto &head : level) {
                     if (head) {
                         // Unlinks the first listed block through the head alone; its free flag
                         // and the bitmaps still say it is there.
                         head = head->next_free;
                         return;
                     }
                 }
             }
         }},
    };
    for (const Case &c : cases) {
        Arena arena(0x4000, 0);
        tlsf_t *tlsf = tlsf_create(arena.start, arena.bytes);
        auto *a = (uint8_t *)tlsf_malloc(tlsf, 64);
        auto *hole = tlsf_malloc(tlsf, 200);
        auto *b = (uint8_t *)tlsf_malloc(tlsf, 64);
        tlsf_free(tlsf, hole);
        // Sound before the damage, so any fault found afterwards comes from it.
        expect_sound(tlsf);
        c.damage(tlsf, a, b);
        const char *what = nullptr;
        EXPECT_GT(tlsf_check(tlsf, &what), 0u) << c.name;
        EXPECT_NE(what, nullptr) << c.name;
    }
}

TEST(Tlsf, RepeatedFreeOfAnUnmergedBlockIsIgnored) {
    Arena arena(0x4000, 0);
    tlsf_t *tlsf = tlsf_create(arena.start, arena.bytes);
    void *a = tlsf_malloc(tlsf, 64);
    void *b = tlsf_malloc(tlsf, 64);
    void *c = tlsf_malloc(tlsf, 64);
    tlsf_free(tlsf, b);
    // Both neighbours are in use, so b did not merge and its header still marks it as free.
    tlsf_free(tlsf, b);
    tlsf_free(tlsf, nullptr);
    expect_sound(tlsf);
    tlsf_free(tlsf, a);
    tlsf_free(tlsf, c);
    expect_sound(tlsf);
}

}  // namespace
