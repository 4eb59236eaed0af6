// Typed arrays: one record for array.array, bytearray and memoryview.
//
// `typecode` holds the element code of the codec (py/binary.h) in its low
// 7 bits; for a memoryview the top bit grants writing.  `free` is, for
// array and bytearray, the number of spare element slots allocated after
// the last element; for a memoryview it is the index of the first viewed
// element within `items` (so a view of part of a heap block still points at
// the block's start, which keeps the block alive).  `len` counts elements
// (those in the window, for a view).  `items` is owned for array and
// bytearray (unless made by reference) and borrowed for a memoryview.
#pragma once

#include "py/binary.h"
#include "py/obj.h"

struct ql_obj_array_t {
    ql_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;
    size_t len;
    void *items;
};

inline constexpr uint8_t QL_ARRAY_VIEW_WRITABLE = 0x80;
inline constexpr size_t QL_ARRAY_FREE_MAX = 0xFFFFFF;

extern const ql_obj_type_t ql_type_array;
extern const ql_obj_type_t ql_type_bytearray;
extern const ql_obj_type_t ql_type_memoryview;

// A bytearray holding a copy of the n bytes at items, or n zero bytes.
ql_obj_t ql_obj_new_bytearray(size_t n, const void *items);
ql_obj_t ql_obj_new_bytearray_of_zeros(size_t n);
// A bytearray over the caller's memory (no copy; it must stay valid and is
// never grown in place beyond n).
ql_obj_t ql_obj_new_bytearray_by_ref(size_t n, void *items);
// A read-only view of n elements of code over foreign memory.  Memory
// inside a heap block is viewed from the block's start (see anchor_view), so
// the view keeps the block alive.
ql_obj_t ql_obj_new_memoryview(char code, size_t n, void *items);

// array.append and array.extend, for the types' method tables.
ql_obj_t ql_obj_array_append(ql_obj_t self, ql_obj_t arg);
ql_obj_t ql_obj_array_extend(ql_obj_t self, ql_obj_t arg);

// The array module's globals (py/modarray.cpp).
struct ql_obj_dict_t;
extern const ql_obj_dict_t ql_module_array_globals;
