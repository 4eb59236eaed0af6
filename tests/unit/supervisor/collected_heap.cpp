#include "collected_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/state.h"
#include "supervisor/shared/background_callback.h"

// The run cycle's collection, reduced to the background queue's roots.
void gc_collect() {
    gc_collect_start();
    background_callback_gc_collect();
    gc_collect_end();
}

// The real ones need the runtime: finalisers look up __del__, and running
// out of memory raises MemoryError.  These tests use neither.
void gc_finalise(void *) {
}

void m_malloc_fail(size_t num_bytes) {
    std::fprintf(stderr, "out of collected heap for %zu bytes\n", num_bytes);
    std::abort();
}

void CollectedHeap::SetUp() {
    std::memset(&ql_state_ctx, 0, sizeof ql_state_ctx);
    memory_.assign(16 * 1024 / sizeof(uint64_t), 0);
    gc_init(memory_.data(), memory_.data() + memory_.size());
}

void CollectedHeap::TearDown() {
    gc_deinit();
}
