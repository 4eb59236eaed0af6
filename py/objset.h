// set and frozenset: one record holding a hash set.  Every method also
// accepts an instance of a Python class derived from either and works on
// its native part; the methods that change the set refuse a frozenset.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ql_obj_set_t {
    ql_obj_base_t base;
    ql_set_t set;
};

extern const ql_obj_type_t ql_type_set;
extern const ql_obj_type_t ql_type_frozenset;

// A new set holding the n items.
ql_obj_t ql_obj_new_set(size_t n, const ql_obj_t *items);
void ql_obj_set_store(ql_obj_t self, ql_obj_t item);
