/*
 * Gives each test its own collected heap in a byte vector and stands in for the calls the
 * collector makes outside itself. The heap grows through port_malloc, which port_avail limits and
 * port_blocks_out counts, while a collection marks from roots and hands dead objects to
 * gc_finalise. SetUp has to run before the first allocation, and TearDown verifies the tables
 * while they still exist, then deinitialises the heap and expects the block count back at zero.
 */
#include "heap_fixture.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc_pending.h"
#include "py/print.h"

namespace heap_test {
size_t port_avail = 0;
size_t port_blocks_out = 0;
std::vector<void *> roots;
bool scan_stack = false;
std::map<void *, int> finalised;
std::function<void(void *)> on_finalise;
size_t memory_error_bytes = 0;

size_t heap_faults(const char **what) {
    return gc_verify(what);
}
} // namespace heap_test

using namespace heap_test;

void *port_malloc(size_t size, bool) {
    if (size > port_avail) {
        return nullptr;
    }
    ++port_blocks_out;
    return std::malloc(size);
}

void port_free(void *ptr) {
    --port_blocks_out;
    std::free(ptr);
}

size_t gc_get_max_new_split() {
    return port_avail;
}

void gc_collect() {
    gc_collect_start();
    if (scan_stack) {
        gc_helper_collect_regs_and_stack();
    }
    gc_collect_root(roots.data(), roots.size());
    gc_collect_end();
}

// Stands in for the real finaliser call (which needs the runtime's method
// lookup): records which objects the collector finalised.
void gc_finalise(void *obj) {
    ++finalised[obj];
    if (on_finalise) {
        on_finalise(obj);
    }
}

bool caught_memory_error(ql_obj_t exc) {
    if (exc == QL_OBJ_VOID || !ql_obj_exception_match(exc, &ql_type_MemoryError)) {
        return false;
    }
    // Stays 0 when the text holds no number, as with the locked-heap message, because sscanf then
    // stores nothing.
    unsigned bytes = 0;
    std::sscanf(obj_test::exc_text(exc).c_str(), "MemoryError: memory allocation failed, allocating %u", &bytes);
    heap_test::memory_error_bytes = bytes;
    return true;
}

__attribute__((weak)) void reset_into_safe_mode(safe_mode_t) {
    std::abort();
}

void HeapTest::SetUp() {
    std::memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    pthread_attr_t attr;
    void *stack;
    size_t stack_bytes;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &stack, &stack_bytes);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address, so the top of a downward-growing stack is
    // that plus its size.
    QL_STATE_THREAD(stack_top) = (char *)stack + stack_bytes;
    QL_STATE_THREAD(stack_limit) = stack_bytes / 2;
    // The nonzero fill means gc_init has to clear its own tables, as leftover bytes would read as
    // 0xA5.
    memory_.assign(kHeapBytes, 0xA5);
    gc_init(memory_.data(), memory_.data() + memory_.size());
    port_avail = 0;
    roots.clear();
    scan_stack = false;
    finalised.clear();
    on_finalise = nullptr;
}

void HeapTest::TearDown() {
    EXPECT_HEAP_SOUND();
    gc_deinit();
    EXPECT_EQ(port_blocks_out, 0u) << "extra areas not given back";
    EXPECT_FALSE(gc_alloc_possible());
}

void HeapTest::collect_roots_only() {
    bool saved = scan_stack;
    scan_stack = false;
    gc_collect();
    scan_stack = saved;
}
