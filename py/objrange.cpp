// range and its iterator.
//
// Bounds are machine integers; lengths and positions are worked out in 64
// bits, so ranges that span most of the word neither wrap nor overflow.
#include <stdint.h>

#include "py/mem.h"
#include "py/objexcept.h"
#include "py/objrange.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/sequence.h"

namespace {

// step must not be zero, because range_len divides by it.
struct range_t {
    ql_obj_base_t base;
    ql_int_t start;
    ql_int_t stop;
    ql_int_t step;
};

const range_t *as_range(ql_obj_t o) {
    return (const range_t *)QL_OBJ_TO_PTR(o);
}

// Divides rounding away from zero so that a partial last step still counts. range(0, 10, 3) gives
// (10 + 2) / 3 = 4 and range(10, 0, -3) gives (-10 - 2) / -3 = 4. When the step leads away from
// stop, as in range(5, 0), the result is negative and becomes 0.
int64_t range_len(const range_t *range) {
    int64_t span = (int64_t)range->stop - range->start;
    int64_t step = range->step;
    int64_t len = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    return len < 0 ? 0 : len;
}

ql_obj_t new_range(ql_int_t start, ql_int_t stop, ql_int_t step);

ql_obj_t range_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 3, false));
    // A single argument is the stop, with start 0 and step 1.
    if (n_args == 1) {
        return new_range(0, ql_obj_get_int(args[0]), 1);
    }
    ql_int_t step = n_args == 3 ? ql_obj_get_int(args[2]) : 1;
    // Checked before a range is made, since a later length calculation would divide by zero.
    if (step == 0) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q step cannot be zero"), QL_QSTR_range);
    }
    return new_range(ql_obj_get_int(args[0]), ql_obj_get_int(args[1]), step);
}

void range_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    const range_t *range = as_range(self);
    ql_printf(print, "range(%d, %d", range->start, range->stop);
    // A step of 1 is left out, while start is printed even when it was not given: range(5) prints
    // as range(0, 5).
    if (range->step == 1) {
        ql_print_str(print, ")");
    } else {
        ql_printf(print, ", %d)", range->step);
    }
}

ql_obj_t range_unary_op(ql_unary_op_t op, ql_obj_t self) {
    int64_t len = range_len(as_range(self));
    switch (op) {
    case QL_UNARY_OP_BOOL:
        return ql_obj_new_bool(len > 0);
    case QL_UNARY_OP_LEN:
        // Converted as unsigned because a length can exceed the largest signed word: from
        // -2147483648 to 2147483647 there are 4294967295 values.
        return ql_obj_new_int_from_uint((ql_uint_t)len);
    default:
        return QL_OBJ_VOID;
    }
}

// A bound index past the word's range is clamped to it: the values left
// out lie beyond the range's own stop anyway.
ql_int_t clamp(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : (ql_int_t)value;
}

ql_obj_t range_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    // QL_OBJ_SIGNAL marks a read; void answers a store or delete as unsupported.
    if (value != QL_OBJ_SIGNAL) {
        return QL_OBJ_VOID;
    }
    const range_t *range = as_range(self);
    int64_t len = range_len(range);
    if (ql_obj_is_slice(index)) {
        // Slice bounds are worked out with a word-sized length, so a longer range can be indexed
        // but not sliced.
        if (len > INT32_MAX) {
            ql_raise_OverflowError_varg(QL_ERROR_TEXT("small int overflow"));
        }
        ql_bound_slice_t bound;
        ql_obj_slice_indices(index, (ql_int_t)len, &bound);
        // A slice is again a range, so no items are copied. range(0, 10, 2)[1:4] multiplies the
        // steps to 2 and maps the bounds to 2 and 8, giving range(2, 8, 2), that is 2, 4 and 6.
        int64_t step = (int64_t)range->step * bound.step;
        // The product is formed in 64 bits, and a cast that changes it shows that it does not fit
        // a word.
        if (step != (ql_int_t)step) {
            ql_raise_OverflowError_varg(QL_ERROR_TEXT("small int overflow"));
        }
        return new_range(clamp(range->start + (int64_t)range->step * bound.start),
                         clamp(range->start + (int64_t)range->step * bound.stop), (ql_int_t)step);
    }
    size_t i = ql_get_index(&ql_type_range, (size_t)len, index, false);
    // range(10, 20, 3)[2] is 10 + 2 * 3 = 16. An index within the length gives a value between
    // start and stop, so the narrowing loses nothing.
    return ql_obj_new_int((ql_int_t)(range->start + (int64_t)i * range->step));
}

ql_obj_t range_iternext(ql_obj_t self) {
    ql_int_t value;
    if (!ql_range_iter_step((ql_obj_range_iter_t *)QL_OBJ_TO_PTR(self), &value)) {
        return QL_OBJ_EXHAUSTED;
    }
    return ql_obj_new_int(value);
}

// A caller's buffer avoids a heap allocation, and the iterator then lives only as long as that
// buffer. The bounds are copied, so the iterator does not need the range object afterwards.
ql_obj_t range_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    const range_t *range = as_range(self);
    ql_obj_range_iter_t *iter = iter_buf != nullptr ? (ql_obj_range_iter_t *)iter_buf : m_new_obj(ql_obj_range_iter_t);
    iter->base.type = &ql_type_range_iter;
    iter->cur = range->start;
    iter->stop = range->stop;
    iter->step = range->step;
    return QL_OBJ_FROM_PTR(iter);
}

void range_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_VOID) {
        return; // read-only
    }
    const range_t *range = as_range(self);
    // The order start, stop, step is what ql_load_bound_attr is given to match attr against.
    ql_obj_t bounds[3] = {ql_obj_new_int(range->start), ql_obj_new_int(range->stop), ql_obj_new_int(range->step)};
    ql_load_bound_attr(attr, bounds, dest);
}

// Does not check step, so callers must pass a nonzero one.
ql_obj_t new_range(ql_int_t start, ql_int_t stop, ql_int_t step) {
    range_t *range = (range_t *)ql_obj_malloc_helper(sizeof(range_t), &ql_type_range);
    range->start = start;
    range->stop = stop;
    range->step = step;
    return QL_OBJ_FROM_PTR(range);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_range_iter, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, range_iternext);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_range, QL_QSTR_range, QL_TYPE_FLAG_NONE, make_new, range_make_new, print,
    range_print, unary_op, range_unary_op, subscr, range_subscr, iter, range_getiter, attr, range_attr);
