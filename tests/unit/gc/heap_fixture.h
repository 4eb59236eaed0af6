// A heap of its own for each test, and stand-ins for what the heap calls
// outside itself: the port heap (whose free space the test controls), the
// run cycle's collector entry (scanning the test's roots, and the registers
// and the C stack when asked), the finaliser call, and failure reports that
// also note the size of the failed request.
//
// Header only, so that the tests of other areas in the program can build on
// it.  The stand-ins are inline, hence weak: the real ones win if linked.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "py/gc.h"
#include "py/print.h"
#include "supervisor/shared/safe_mode.h"
#include "py/runtime.h"
#include "py/mem.h"
#include "py/objexcept.h"
#include "py/runtime_raise.h"
#include "py/state.h"
#include "supervisor/port_heap.h"
#include "tests/unit/obj/obj_fixture.h"

namespace heap_test {

// Port heap: blocks from malloc, at most `port_avail` bytes each.
inline size_t port_avail = 0;
inline size_t port_blocks_out = 0;

// Extra roots for the collector, and whether it also scans regs and stack.
inline std::vector<void *> roots;
inline bool scan_stack = false;

// Objects whose finaliser ran, with how often, and what else a finaliser
// does (for the test to set).
inline std::map<void *, int> finalised;
inline std::function<void(void *)> on_finalise;

// The size of the last failed request (0 when the heap was locked).
inline size_t memory_error_bytes = 0;

} // namespace heap_test

// ---- stand-ins ------------------------------------------------------------------
// Emitted by every file that includes this one, whether it calls them or not.
#define HEAP_TEST_STAND_IN inline __attribute__((used))

HEAP_TEST_STAND_IN void *port_malloc(size_t size, bool) {
    if (size > heap_test::port_avail) {
        return nullptr;
    }
    ++heap_test::port_blocks_out;
    return std::malloc(size);
}

HEAP_TEST_STAND_IN void port_free(void *ptr) {
    --heap_test::port_blocks_out;
    std::free(ptr);
}

HEAP_TEST_STAND_IN size_t gc_get_max_new_split() {
    return heap_test::port_avail;
}

HEAP_TEST_STAND_IN void gc_collect() {
    gc_collect_start();
    if (heap_test::scan_stack) {
        gc_helper_collect_regs_and_stack();
    }
    gc_collect_root(heap_test::roots.data(), heap_test::roots.size());
    gc_collect_end();
}

// Records which objects the collector finalised (the real call needs the
// runtime's method lookup).
HEAP_TEST_STAND_IN void gc_finalise(void *obj) {
    ++heap_test::finalised[obj];
    if (heap_test::on_finalise) {
        heap_test::on_finalise(obj);
    }
}

// The two reports share a file in the firmware; both stand in here so that
// the failed size can be noted.
HEAP_TEST_STAND_IN void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        heap_test::memory_error_bytes = 0;
        ql_raise_msg(&ql_type_MemoryError, QL_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    heap_test::memory_error_bytes = num_bytes;
    ql_raise_msg_varg(&ql_type_MemoryError, QL_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (ql_uint_t)num_bytes);
}

HEAP_TEST_STAND_IN void ql_raise_recursion_depth() {
    ql_raise_RuntimeError(QL_ERROR_TEXT("maximum recursion depth exceeded"));
}

HEAP_TEST_STAND_IN void reset_into_safe_mode(safe_mode_t) {
    std::abort();
}

// ---- the fixture ----------------------------------------------------------------

// Runs body; true when it raised MemoryError.
template <typename F>
bool raises_memory_error(F body) {
    ql_obj_t exc = obj_test::raised(body);
    return exc != QL_OBJ_VOID && ql_obj_exception_match(exc, &ql_type_MemoryError);
}

#define EXPECT_HEAP_SOUND()                                         \
    do {                                                            \
        const char *what = nullptr;                                 \
        EXPECT_EQ(gc_verify(&what), 0u) << (what ? what : "");      \
    } while (0)

class HeapTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 16 * 1024;

    void SetUp() override {
        std::memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
        // The collector scans the C stack up to its top; printing checks its
        // depth.
        pthread_attr_t attr;
        void *stack;
        size_t stack_bytes;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstack(&attr, &stack, &stack_bytes);
        pthread_attr_destroy(&attr);
        QL_STATE_THREAD(stack_top) = (char *)stack + stack_bytes;
        QL_STATE_THREAD(stack_limit) = stack_bytes / 2;
        memory_.assign(kHeapBytes, 0xA5);
        gc_init(memory_.data(), memory_.data() + memory_.size());
        heap_test::port_avail = 0;
        heap_test::roots.clear();
        heap_test::scan_stack = false;
        heap_test::finalised.clear();
        heap_test::on_finalise = nullptr;
    }

    void TearDown() override {
        EXPECT_HEAP_SOUND();
        gc_deinit();
        EXPECT_EQ(heap_test::port_blocks_out, 0u) << "extra areas not given back";
        EXPECT_FALSE(gc_alloc_possible());
    }

    void collect_roots_only() {
        bool saved = heap_test::scan_stack;
        heap_test::scan_stack = false;
        gc_collect();
        heap_test::scan_stack = saved;
    }

    std::vector<uint8_t> memory_;
};
