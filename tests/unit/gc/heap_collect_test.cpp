// Marking, finalisers, sweeping and the areas the heap grows by.
#include <cstring>

#include "heap_fixture.h"
#include "py/state.h"

namespace {

void **new_array(size_t n) {
    return (void **)m_malloc(n * sizeof(void *));
}

bool alive(const void *p) {
    return gc_nbytes(p) != 0;
}

TEST_F(HeapTest, ReachableSurvivesAndTheRestIsFreed) {
    void **root = new_array(2);
    root[0] = m_malloc(16);
    root[1] = m_malloc(16);
    void **grandchild_holder = (void **)root[1];
    grandchild_holder[0] = m_malloc(40);
    void *garbage = m_malloc(16);
    heap_test::roots = {root};
    collect_roots_only();
    EXPECT_TRUE(alive(root));
    EXPECT_TRUE(alive(root[0]));
    EXPECT_TRUE(alive(grandchild_holder[0]));
    EXPECT_FALSE(alive(garbage));
}

TEST_F(HeapTest, OnlyPointersToTheStartKeepAllocationsAlive) {
    uint8_t *a = (uint8_t *)m_malloc(64);
    uint8_t *b = (uint8_t *)m_malloc(64);
    uint8_t *c = (uint8_t *)m_malloc(64);
    heap_test::roots = {a + 16, b + 4, c};
    collect_roots_only();
    EXPECT_FALSE(alive(a)) << "pointer to a later block";
    EXPECT_FALSE(alive(b)) << "unaligned pointer";
    EXPECT_TRUE(alive(c));
}

TEST_F(HeapTest, WideGraphSurvivesMarkStackOverflow) {
    // More children than the mark stack holds, each with a child of its own.
    constexpr size_t kWidth = 3 * GC_MARK_STACK_DEPTH;
    void **list = new_array(kWidth);
    for (size_t i = 0; i < kWidth; ++i) {
        void **child = new_array(1);
        child[0] = m_malloc(16);
        list[i] = child;
    }
    for (int i = 0; i < 50; ++i) {
        m_malloc(16); // garbage between them
    }
    heap_test::roots = {list};
    collect_roots_only();
    for (size_t i = 0; i < kWidth; ++i) {
        ASSERT_TRUE(alive(list[i])) << i;
        ASSERT_TRUE(alive(((void **)list[i])[0])) << i;
    }
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 16 * (kWidth * 2 + (kWidth * 4 + 15) / 16));
}

TEST_F(HeapTest, DeepPathOfWideNodesIsMarkedCompletely) {
    // Every node on a long path holds many children that hold children of
    // their own, so the mark stack fills however it is shared out.
    constexpr size_t kDepth = 24;
    constexpr size_t kWidth = 12;
    std::vector<void **> nodes;
    void **top = new_array(kWidth);
    void **node = top;
    for (size_t level = 0; level < kDepth; ++level) {
        nodes.push_back(node);
        for (size_t i = 1; i < kWidth; ++i) {
            void **child = new_array(1);
            child[0] = m_malloc(16);
            node[i] = child;
        }
        void **next = level + 1 < kDepth ? new_array(kWidth) : nullptr;
        node[0] = next;
        node = next;
    }
    for (int i = 0; i < 50; ++i) {
        m_malloc(16); // garbage between them
    }
    heap_test::roots = {top};
    collect_roots_only();
    for (void **n : nodes) {
        ASSERT_TRUE(alive(n));
        for (size_t i = 1; i < kWidth; ++i) {
            ASSERT_TRUE(alive(n[i]));
            ASSERT_TRUE(alive(((void **)n[i])[0]));
        }
    }
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 16 * kDepth * (3 + 2 * (kWidth - 1)));
}

TEST_F(HeapTest, LongChainIsMarkedIteratively) {
    void **head = new_array(1);
    void **node = head;
    for (int i = 0; i < 500; ++i) {
        node[0] = new_array(1);
        node = (void **)node[0];
    }
    heap_test::roots = {head};
    collect_roots_only();
    size_t length = 0;
    for (void **n = head; n != nullptr; n = (void **)n[0]) {
        ASSERT_TRUE(alive(n));
        ++length;
    }
    EXPECT_EQ(length, 501u);
}

TEST_F(HeapTest, RegistersAndStackAreRoots) {
    heap_test::scan_stack = true;
    void *volatile on_stack = m_malloc(32);
    gc_collect();
    EXPECT_TRUE(alive(on_stack));
}

TEST_F(HeapTest, FinalisersRunOnceForDeadObjectsOnly) {
    void *live = m_malloc_with_finaliser(16);
    void *dead = m_malloc_with_finaliser(32);
    void *untyped = m_malloc_with_finaliser(16); // type word still null
    *(void **)live = &live;
    *(void **)dead = &dead;
    heap_test::roots = {live};
    collect_roots_only();
    EXPECT_EQ(heap_test::finalised.count(live), 0u);
    EXPECT_EQ(heap_test::finalised[dead], 1);
    EXPECT_EQ(heap_test::finalised.count(untyped), 0u);
    EXPECT_FALSE(alive(dead));
    collect_roots_only();
    EXPECT_EQ(heap_test::finalised[dead], 1);
    // The end of the interpreter finalises everything still pending.
    gc_sweep_all();
    EXPECT_EQ(heap_test::finalised[live], 1);
    EXPECT_FALSE(alive(live));
}

TEST_F(HeapTest, FinalisersRunWithTheHeapLocked) {
    void *obj = m_malloc_with_finaliser(16);
    void *buffer = m_malloc(64);
    ((void **)obj)[0] = &obj;
    ((void **)obj)[1] = buffer;
    heap_test::roots = {buffer};
    bool raised = false;
    bool alloc_failed = false;
    heap_test::on_finalise = [&](void *dead) {
        alloc_failed = gc_alloc(16, 0) == nullptr;
        raised = raises_memory_error([] { m_malloc(16); });
        m_free(((void **)dead)[1]); // freeing still works
    };
    collect_roots_only();
    EXPECT_EQ(heap_test::finalised[obj], 1);
    EXPECT_TRUE(alloc_failed);
    EXPECT_TRUE(raised);
    EXPECT_FALSE(alive(buffer)) << "freed by the finaliser although still a root";
    EXPECT_FALSE(gc_is_locked());
}

TEST_F(HeapTest, FinaliserFreeingAnotherDeadObjectCancelsItsFinaliser) {
    // Neighbours in the finaliser table: the first one's finaliser frees the
    // second before the pass reaches it.
    void *first = m_malloc_with_finaliser(16);
    void *second = m_malloc_with_finaliser(16);
    void *third = m_malloc_with_finaliser(16);
    for (void *obj : {first, second, third}) {
        *(void **)obj = obj;
    }
    ((void **)first)[1] = second;
    heap_test::on_finalise = [&](void *dead) {
        if (dead == first) {
            m_free(((void **)dead)[1]);
        }
    };
    collect_roots_only();
    EXPECT_EQ(heap_test::finalised[first], 1);
    EXPECT_EQ(heap_test::finalised.count(second), 0u);
    EXPECT_EQ(heap_test::finalised[third], 1);
    EXPECT_FALSE(alive(first));
    EXPECT_FALSE(alive(third));
}

TEST_F(HeapTest, ExplicitFreeCancelsTheFinaliser) {
    void *obj = m_malloc_with_finaliser(16);
    *(void **)obj = &obj;
    m_free(obj);
    void *reuse = m_malloc(16);
    *(void **)reuse = &reuse;
    EXPECT_EQ(reuse, obj);
    collect_roots_only();
    EXPECT_TRUE(heap_test::finalised.empty());
}

TEST_F(HeapTest, HeapGrowsByAreasAndGivesThemBack) {
    heap_test::port_avail = 1 << 20;
    // Keep the first area full, then go on allocating.
    std::vector<void *> &keep = heap_test::roots;
    gc_info_t info;
    gc_info(&info);
    size_t first_total = info.total;
    while (true) {
        void *p = m_malloc(256);
        keep.push_back(p);
        gc_info(&info);
        if (info.total > first_total) {
            break;
        }
    }
    EXPECT_EQ(heap_test::port_blocks_out, 1u);
    // A new area normally doubles the heap.
    EXPECT_GE(info.total, 2 * first_total - 256);
    // Larger than the whole first area: only an extra area can hold it.
    void *big = m_malloc(2 * kHeapBytes);
    EXPECT_TRUE(gc_ptr_on_heap(big));
    EXPECT_EQ(heap_test::port_blocks_out, 2u);
    EXPECT_HEAP_SOUND();
    keep.clear();
    collect_roots_only();
    EXPECT_EQ(heap_test::port_blocks_out, 0u);
    EXPECT_FALSE(gc_ptr_on_heap(big));
    gc_info(&info);
    EXPECT_EQ(info.total, first_total);
}

TEST_F(HeapTest, AreaWithOnlyItsFirstBlockInUseIsKept) {
    heap_test::port_avail = 1 << 20;
    std::vector<void *> &keep = heap_test::roots;
    for (;;) {
        void *p = m_malloc(16);
        keep.push_back(p);
        if (heap_test::port_blocks_out != 0) {
            break;
        }
    }
    void *in_extra = keep.back();
    ASSERT_TRUE(gc_ptr_on_heap(in_extra));
    std::memset(in_extra, 0x42, 16);
    keep = {in_extra};
    collect_roots_only();
    EXPECT_EQ(heap_test::port_blocks_out, 1u);
    EXPECT_EQ(((uint8_t *)in_extra)[15], 0x42);
    EXPECT_TRUE(alive(in_extra));
}

TEST_F(HeapTest, DisabledCollectionGrowsInsteadOfCollecting) {
    heap_test::port_avail = 1 << 20;
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    void *garbage = m_malloc(kHeapBytes / 2);
    void *more = m_malloc(kHeapBytes / 2);
    EXPECT_TRUE(alive(garbage)) << "no collection may run";
    EXPECT_EQ(heap_test::port_blocks_out, 1u);
    heap_test::roots = {more};
    collect_roots_only();
    EXPECT_FALSE(alive(garbage));
    EXPECT_TRUE(alive(more));
}

// A collection that frees little (most of the first area stays reachable),
// then garbage whose finaliser tells when the next collection ran.
void *garbage_after_a_lean_collection(size_t heap_bytes) {
    heap_test::port_avail = 1 << 20;
    heap_test::roots = {m_malloc(heap_bytes * 3 / 4)};
    gc_collect();
    void *garbage = m_malloc_with_finaliser(16);
    *(void **)garbage = garbage;
    return garbage;
}

TEST_F(HeapTest, CollectionThatFreesLittleMakesTheNextFailureGrowFirst) {
    void *garbage = garbage_after_a_lean_collection(kHeapBytes);
    // How many extra areas the heap had when it collected.
    size_t areas_at_collection = 0;
    heap_test::on_finalise = [&](void *) { areas_at_collection = heap_test::port_blocks_out; };
    while (heap_test::port_blocks_out == 0) {
        m_malloc(kHeapBytes / 16);
    }
    EXPECT_EQ(heap_test::finalised.count(garbage), 0u) << "the heap grew only after collecting";
    // The growth used the hint up: the next failure collects.
    while (heap_test::finalised.count(garbage) == 0) {
        m_malloc(kHeapBytes / 16);
    }
    EXPECT_EQ(areas_at_collection, 1u) << "the heap grew twice before collecting";
}

TEST_F(HeapTest, LargeRequestCollectsBeforeGrowingEvenAfterALeanCollection) {
    void *garbage = garbage_after_a_lean_collection(kHeapBytes);
    // Collecting first gives back the empty areas that the new one can then
    // take the place of in the port heap.
    void *large = m_malloc((GC_GROW_FIRST_MAX_BLOCKS + 1) * GC_BYTES_PER_BLOCK + kHeapBytes / 2);
    EXPECT_TRUE(gc_ptr_on_heap(large));
    EXPECT_EQ(heap_test::finalised[garbage], 1);
}

TEST_F(HeapTest, CollectionThatFreesMuchKeepsTheHeapItsSize) {
    // A first area large enough that a collection of garbage frees more than
    // the growth threshold.
    gc_deinit();
    memory_.assign(GC_GROW_BELOW_FREE_BLOCKS * GC_BYTES_PER_BLOCK * 3, 0);
    gc_init(memory_.data(), memory_.data() + memory_.size());
    heap_test::port_avail = 1 << 20;
    void *keep = m_malloc(64);
    heap_test::roots = {keep};
    for (int i = 0; i < 2000; ++i) {
        m_malloc(256); // garbage: several collections' worth
    }
    EXPECT_EQ(heap_test::port_blocks_out, 0u);
    EXPECT_TRUE(alive(keep));
}

TEST_F(HeapTest, ExhaustionCollectsBeforeFailing) {
    void *keep = m_malloc(kHeapBytes / 4);
    heap_test::roots = {keep};
    for (int i = 0; i < 100; ++i) {
        // Each fits only once the garbage before it is collected.
        ASSERT_NE(m_malloc(kHeapBytes / 3), nullptr) << i;
    }
    EXPECT_TRUE(alive(keep));
    EXPECT_EQ(heap_test::port_blocks_out, 0u);
}

TEST_F(HeapTest, NoHeapAfterDeinit) {
    EXPECT_TRUE(gc_alloc_possible());
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    gc_init(memory_.data(), memory_.data() + memory_.size());
}

} // namespace

TEST_F(HeapTest, HugeRequestsFailWithoutGrowing) {
    // Sizing an area for requests this large once wrapped a 32-bit product
    // and then searched for the size forever.
    heap_test::port_avail = 1 << 20;
    for (size_t n : {(size_t)600 << 20, (size_t)1 << 30, SIZE_MAX / 64}) {
        EXPECT_EQ(gc_alloc(n, 0), nullptr) << n;
    }
    EXPECT_EQ(heap_test::port_blocks_out, 0u);
    EXPECT_HEAP_SOUND();
}
