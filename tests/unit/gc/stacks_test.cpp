// The Python-frame stack and the C-stack depth check.
#include <csetjmp>

#include "heap_fixture.h"
#include "py/cstack.h"
#include "py/state.h"
#include "py/pystack.h"

namespace {

// Runs body; the longjmp code of the raise it made (0 for none).
template <typename F>
int raised_code(F body) {
    std::jmp_buf target;
    std::jmp_buf *saved = heap_test::memory_error_target;
    heap_test::memory_error_target = &target;
    int code = setjmp(target);
    if (code == 0) {
        body();
    }
    heap_test::memory_error_target = saved;
    return code;
}

TEST_F(HeapTest, PystackAllocatesInEightsAndReleasesInReverse) {
    alignas(8) static uint8_t region[256];
    ql_pystack_init(region, region + sizeof region);
    uint8_t *a = (uint8_t *)ql_pystack_alloc(5);
    uint8_t *b = (uint8_t *)ql_pystack_alloc(16);
    EXPECT_EQ(a, region);
    EXPECT_EQ(b, region + 8);
    EXPECT_EQ(ql_pystack_usage(), 24u);
    ql_pystack_free(b);
    EXPECT_EQ(ql_pystack_usage(), 8u);
    ql_pystack_free(a);
    EXPECT_EQ(ql_pystack_alloc(256), region);
    EXPECT_EQ(raised_code([] { ql_pystack_alloc(1); }), 3);
    ql_pystack_free(region);
    EXPECT_EQ(raised_code([] { ql_pystack_alloc(251); }), 0) << "rounds to exactly the room left";
    ql_pystack_free(region);
    EXPECT_EQ(raised_code([] { ql_pystack_alloc(SIZE_MAX); }), 3);
    EXPECT_EQ(ql_pystack_limit(), 256u);
}

TEST_F(HeapTest, PystackWordsAreRoots) {
    alignas(8) static void *region[8];
    ql_pystack_init(region, region + 8);
    void **frame = (void **)ql_pystack_alloc(2 * sizeof(void *));
    frame[0] = m_malloc(16);
    void *beyond_top = m_malloc(16);
    region[4] = beyond_top; // above the current top: not a root
    collect_roots_only();
    EXPECT_NE(gc_nbytes(frame[0]), 0u);
    EXPECT_EQ(gc_nbytes(beyond_top), 0u);
    QL_STATE_THREAD(pystack_start) = nullptr;
}

// Recurses until the depth check raises.
__attribute__((noinline)) int recurse(int depth) {
    ql_cstack_check();
    volatile char pad[64];
    pad[0] = (char)depth;
    return depth < 1000000 ? recurse(depth + 1) + pad[0] : 0;
}

TEST_F(HeapTest, CStackCheckRaisesAtTheLimit) {
    ql_stack_ctrl_init();
    ql_stack_set_limit(16 * 1024);
    EXPECT_GT(ql_stack_usage(), 0u);
    EXPECT_LT(ql_stack_usage(), 1024u);
    EXPECT_EQ(raised_code([] { ql_cstack_check(); }), 0);
    EXPECT_EQ(raised_code([] { recurse(0); }), 2);
}

} // namespace
