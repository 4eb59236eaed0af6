// Slice objects and their resolution against a sequence length.
#pragma once

#include "py/obj.h"

// start, stop and step as given; None where omitted.
struct ql_obj_slice_t {
    ql_obj_base_t base;
    ql_obj_t start;
    ql_obj_t stop;
    ql_obj_t step;
};

// A slice resolved against a length: the items are start, start + step, ...
// up to (not including) stop.
struct ql_bound_slice_t {
    ql_int_t start;
    ql_int_t stop;
    ql_int_t step;
};

extern const ql_obj_type_t ql_type_slice;

ql_obj_t ql_obj_new_slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step);
inline bool ql_obj_is_slice(ql_obj_t o) { return ql_obj_is_exact_type(o, &ql_type_slice); }

// The attribute load of start, stop or step, which slices and ranges
// answer: the matching entry of bounds {start, stop, step} in dest[0];
// false (dest untouched) for any other name.
bool ql_load_bound_attr(qstr attr, const ql_obj_t *bounds, ql_obj_t *dest);

// The slice's bounds for a sequence of `length` items, as slice.indices()
// gives them: ValueError for a zero step.
void ql_obj_slice_indices(ql_obj_t slice, ql_int_t length, ql_bound_slice_t *bound);
