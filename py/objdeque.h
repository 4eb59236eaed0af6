// collections.deque: a fixed-capacity ring of objects.
//
// The ring has alloc = maxlen + 1 slots and one of them always stays free,
// so that i_get == i_put means empty; the length is
// (i_put - i_get) mod alloc.  Slots outside the live range hold null, so
// the collector never keeps a removed item alive.  Adding to a full deque
// drops the item at the other end, or raises IndexError when the deque was
// made with QL_DEQUE_FLAG_CHECK_OVERFLOW.
#pragma once

#include <stddef.h>

#include "py/obj.h"

enum : ql_uint_t {
    QL_DEQUE_FLAG_CHECK_OVERFLOW = 1,
};

struct ql_obj_deque_t {
    ql_obj_base_t base;
    size_t alloc; // maxlen + 1
    size_t i_get; // the oldest item
    size_t i_put; // where the next appended item goes
    ql_obj_t *items;
    ql_uint_t flags;
};

extern const ql_obj_type_t ql_type_deque;
