// The range iterator, shared with the interpreter: a for loop over a range
// keeps it in its four stack slots and steps it there without a call.
#pragma once

#include "py/obj.h"

// The current value, the stop and the step.
struct ql_obj_range_iter_t {
    ql_obj_base_t base;
    ql_int_t cur;
    ql_int_t stop;
    ql_int_t step;
};
static_assert(sizeof(ql_obj_range_iter_t) <= sizeof(ql_obj_iter_buf_t));

extern const ql_obj_type_t ql_type_range_iter;

// The next value as a machine integer; false once the range is exhausted.
inline bool ql_range_iter_step(ql_obj_range_iter_t *iter, ql_int_t *value) {
    if (iter->step > 0 ? iter->cur >= iter->stop : iter->cur <= iter->stop) {
        return false;
    }
    *value = iter->cur;
    if (__builtin_add_overflow(iter->cur, iter->step, &iter->cur)) {
        iter->cur = iter->stop; // the next value would lie beyond the word
    }
    return true;
}
