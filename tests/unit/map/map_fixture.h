// Maps and sets live on a test heap of their own.
#pragma once

#include "../gc/heap_fixture.h"
#include "py/map.h"
#include "py/obj.h"

namespace map_test {
// Calls of ql_obj_hash, to see which lookups hash at all.
extern int hash_calls;
const char *qstr_text(qstr q);

inline ql_obj_t small(ql_int_t n) {
    return ql_obj_new_small_int(n);
}
} // namespace map_test

class MapTest : public HeapTest {
protected:
    void SetUp() override {
        HeapTest::SetUp();
        map_test::hash_calls = 0;
    }
};
