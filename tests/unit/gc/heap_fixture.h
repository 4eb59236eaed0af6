// A heap of its own for each test, with a port heap whose free space the
// test controls (the fixture stands in for the port heap, so unit tests
// must not link the board's port_heap.cpp), and a collector that scans either only the test's roots or
// also the registers and the C stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/mem.h"
#include "py/objexcept.h"
#include "py/state.h"
#include "tests/unit/obj/obj_fixture.h"

namespace heap_test {

// Port heap: blocks from malloc, at most `avail` bytes each.
extern size_t port_avail;
extern size_t port_blocks_out;

// Extra roots for the collector, and whether it also scans regs and stack.
extern std::vector<void *> roots;
extern bool scan_stack;

// Objects whose finaliser ran, with how often, and what else a finaliser
// does (for the test to set).
extern std::map<void *, int> finalised;
extern std::function<void(void *)> on_finalise;

// The byte count of the last MemoryError that raises_memory_error caught
// (0 for "heap is locked").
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

bool caught_memory_error(ql_obj_t exc);

// Runs body; true when it raised MemoryError.
template <typename F>
bool raises_memory_error(F body) {
    return caught_memory_error(obj_test::raised(body));
}

#define EXPECT_HEAP_SOUND()                                                 \
    do {                                                                    \
        const char *what = nullptr;                                         \
        EXPECT_EQ(heap_test::heap_faults(&what), 0u) << (what ? what : ""); \
    } while (0)
