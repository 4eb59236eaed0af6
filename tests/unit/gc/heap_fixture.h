// A heap of its own for each test, growing from the port heap, and a
// collector that scans either only the test's roots or also the registers
// and the C stack.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <map>
#include <vector>

#include "py/gc.h"
#include "py/mem.h"

namespace heap_test {

// Extra areas the heap has taken from the port heap.
size_t extra_areas();

// Extra roots for the collector, and whether it also scans regs and stack.
extern std::vector<void *> roots;
extern bool scan_stack;

// Objects whose finaliser ran, with how often.
extern std::map<void *, int> finalised;

// The MemoryError double jumps here with the requested size.
extern std::jmp_buf *memory_error_target;
extern size_t memory_error_bytes;

size_t heap_faults(const char **what);

} // namespace heap_test

class HeapTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 16 * 1024;
    void SetUp() override;
    void TearDown() override;
    void collect_roots_only();
    std::vector<uint8_t> memory_;
};

// Runs body; true when it raised MemoryError.
template <typename F>
bool raises_memory_error(F body) {
    std::jmp_buf target;
    std::jmp_buf *saved = heap_test::memory_error_target;
    heap_test::memory_error_target = &target;
    bool raised = setjmp(target) != 0;
    if (!raised) {
        body();
    }
    heap_test::memory_error_target = saved;
    return raised;
}

#define EXPECT_HEAP_SOUND()                                                 \
    do {                                                                    \
        const char *what = nullptr;                                         \
        EXPECT_EQ(heap_test::heap_faults(&what), 0u) << (what ? what : ""); \
    } while (0)
