#include "heap_fixture.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "py/gc_pending.h"
#include "py/objexcept.h"
#include "py/runtime_raise.h"
#include "py/state.h"
#include <zephyr/sys/printk.h>

// Stand-ins for parts of the core not linked in yet; weak, so that the real
// ones take over as they land.
__attribute__((weak)) ql_state_ctx_t ql_state_ctx;
extern "C" __attribute__((weak)) void printk(const char *, ...) {}
extern const ql_obj_type_t ql_type_RuntimeError __attribute__((weak)) = {};

namespace heap_test {
std::vector<void *> roots;
bool scan_stack = false;
std::map<void *, int> finalised;
std::jmp_buf *memory_error_target = nullptr;
size_t memory_error_bytes = 0;

size_t heap_faults(const char **what) {
    return gc_verify(what);
}

size_t extra_areas() {
    size_t n = 0;
    for (ql_state_mem_area_t *area = QL_STATE_MEM(area).next; area != nullptr; area = area->next) {
        ++n;
    }
    return n;
}
} // namespace heap_test

using namespace heap_test;

void gc_collect() {
    gc_collect_start();
    if (scan_stack) {
        gc_helper_collect_regs_and_stack();
    }
    gc_collect_root(roots.data(), roots.size());
    gc_collect_end();
}

void gc_finalise(void *obj) {
    ++finalised[obj];
}

__attribute__((weak)) void m_malloc_fail(size_t num_bytes) {
    memory_error_bytes = num_bytes;
    if (memory_error_target == nullptr) {
        ADD_FAILURE() << "unexpected MemoryError for " << num_bytes << " bytes";
        std::abort();
    }
    std::longjmp(*memory_error_target, 1);
}

__attribute__((weak)) void ql_raise_recursion_depth() {
    std::longjmp(*memory_error_target, 2);
}

__attribute__((weak)) void ql_raise_type_arg(const ql_obj_type_t *, ql_obj_t) {
    std::longjmp(*memory_error_target, 3);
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
    QL_STATE_THREAD(stack_top) = (char *)stack + stack_bytes;
    memory_.assign(kHeapBytes, 0xA5);
    gc_init(memory_.data(), memory_.data() + memory_.size());
    roots.clear();
    scan_stack = false;
    finalised.clear();
}

void HeapTest::TearDown() {
    EXPECT_HEAP_SOUND();
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
}

void HeapTest::collect_roots_only() {
    bool saved = scan_stack;
    scan_stack = false;
    gc_collect();
    scan_stack = saved;
}
