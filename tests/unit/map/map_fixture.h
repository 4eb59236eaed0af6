// Maps and sets live on a test heap of their own.
#pragma once

#include "../gc/heap_fixture.h"
#include "py/map.h"
#include "py/obj.h"

namespace map_test {
inline ql_obj_t small(ql_int_t n) {
    return ql_obj_new_small_int(n);
}

// An object that counts how often it is hashed, to see which lookups hash
// at all.
struct counted_t {
    ql_obj_base_t base;
    int hashes;
};
ql_obj_t new_counted(counted_t *record);
} // namespace map_test

class MapTest : public HeapTest {};
