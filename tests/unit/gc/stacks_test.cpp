// The Python-frame stack and the C-stack depth check.
#include <string>

#include "heap_fixture.h"
#include "py/cstack.h"
#include "py/state.h"
#include "py/pystack.h"

namespace {

// What body raised, as "Type: message"; "" for nothing.
template <typename F>
std::string raised_text(F body) {
    return obj_test::exc_text(obj_test::raised(body));
}

const char kPystackExhausted[] = "RuntimeError: pystack exhausted";
const char kRecursion[] = "RuntimeError: maximum recursion depth exceeded";

TEST_F(HeapTest, PystackAllocatesInEightsAndReleasesInReverse) {
    alignas(8) static uint8_t region[256];
    ql_pystack_init(region, region + sizeof region);
    // 5 bytes take 8 and 16 stay 16, so b starts at offset 8 and usage is 24.
    uint8_t *a = (uint8_t *)ql_pystack_alloc(5);
    uint8_t *b = (uint8_t *)ql_pystack_alloc(16);
    EXPECT_EQ(a, region);
    EXPECT_EQ(b, region + 8);
    EXPECT_EQ(ql_pystack_usage(), 24u);
    // Freeing drops the top back to the given pointer: b lies at offset 8, so 8 bytes remain in
    // use.
    ql_pystack_free(b);
    EXPECT_EQ(ql_pystack_usage(), 8u);
    ql_pystack_free(a);
    EXPECT_EQ(ql_pystack_alloc(256), region);
    EXPECT_EQ(raised_text([] { ql_pystack_alloc(1); }), kPystackExhausted);
    ql_pystack_free(region);
    EXPECT_EQ(raised_text([] { ql_pystack_alloc(251); }), "") << "rounds to exactly the room left";
    ql_pystack_free(region);
    // Rounding SIZE_MAX up by adding 7 would wrap to 6 and mask to 0, a size that seems to fit
    // even a full stack.
    EXPECT_EQ(raised_text([] { ql_pystack_alloc(SIZE_MAX); }), kPystackExhausted);
    EXPECT_EQ(ql_pystack_limit(), 256u);
}

TEST_F(HeapTest, PystackWordsAreRoots) {
    alignas(8) static void *region[8];
    ql_pystack_init(region, region + 8);
    // Two words put the top at region[2], so region[4] lies beyond what the collector scans.
    void **frame = (void **)ql_pystack_alloc(2 * sizeof(void *));
    frame[0] = m_malloc(16);
    void *beyond_top = m_malloc(16);
    region[4] = beyond_top; // above the current top: not a root
    collect_roots_only();
    EXPECT_NE(gc_nbytes(frame[0]), 0u);
    EXPECT_EQ(gc_nbytes(beyond_top), 0u);
    // The static region outlives this test and still holds pointers into its heap, so it is
    // detached here.
    QL_STATE_THREAD(pystack_start) = nullptr;
}

// Recurses until the depth check raises.
__attribute__((noinline)) int recurse(int depth) {
    ql_cstack_check();
    // The volatile array makes each frame take at least 64 bytes, and reading it after the call
    // keeps the recursion from becoming a loop.
    volatile char pad[64];
    pad[0] = (char)depth;
    return depth < 1000000 ? recurse(depth + 1) + pad[0] : 0;
}

TEST_F(HeapTest, CStackCheckRaisesAtTheLimit) {
    ql_stack_ctrl_init();
    // At 64 bytes or more a level, 16 KiB is used up within 256 levels, long before the depth
    // cut-off in recurse().
    ql_stack_set_limit(16 * 1024);
    EXPECT_GT(ql_stack_usage(), 0u);
    EXPECT_LT(ql_stack_usage(), 1024u);
    EXPECT_EQ(raised_text([] { ql_cstack_check(); }), "");
    EXPECT_EQ(raised_text([] { recurse(0); }), kRecursion);
}

} // namespace
