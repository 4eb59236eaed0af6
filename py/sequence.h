// Routines shared by the sequence types (list, tuple, str, bytes, ...):
// slice resolution, repetition, lexicographic comparison, index and count.
#pragma once

#include "py/obj.h"
#include "py/objslice.h"

// item_count * times as a length, raising OverflowError when it does not
// fit a small int (so the bytes of the result cannot overflow either).
// times below 0 counts as 0.
size_t ql_seq_multiply_len(size_t item_count, ql_int_t times);
// Writes `times` copies of the len items of item_size bytes to dest.
void ql_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);

// Resolves slice against len.  The items are bound->start, + step, ...:
// with a positive step strictly before bound->stop (empty: stop == start),
// with a negative step down to bound->stop inclusive (empty: stop ==
// start + 1).  True when the step is 1.
bool ql_seq_get_fast_slice_indexes(size_t len, ql_obj_t slice, ql_bound_slice_t *bound);
// A new list of the items a resolved slice selects.
ql_obj_t ql_seq_extract_slice(const ql_obj_t *items, const ql_bound_slice_t *bound);

// op is one of the six comparisons.
bool ql_seq_cmp_objs(ql_binary_op_t op, const ql_obj_t *items1, size_t len1, const ql_obj_t *items2, size_t len2);
// The same for sequences that may change while their items compare (an
// item's __eq__ can change a list): items and lengths are read through
// the pointers at every step.
bool ql_seq_cmp_objs_live(ql_binary_op_t op, const ql_obj_t *const *items1, const size_t *len1,
                          const ql_obj_t *const *items2, const size_t *len2);
bool ql_seq_cmp_bytes(ql_binary_op_t op, const byte *data1, size_t len1, const byte *data2, size_t len2);

// The methods index(x[, start[, end]]) and count(x) of a sequence: args[0]
// is self (unused), args[1] the value, then the optional bounds.
ql_obj_t ql_seq_index_obj(const ql_obj_t *items, size_t len, size_t n_args, const ql_obj_t *args);
ql_obj_t ql_seq_count_obj(const ql_obj_t *items, size_t len, ql_obj_t value);

// range(stop), range(start, stop[, step]) and the iterator its `for` loops
// use (which allocates nothing when given an iterator buffer).
extern const ql_obj_type_t ql_type_range;
