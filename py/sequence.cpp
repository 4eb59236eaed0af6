// Routines shared by the sequence types.
#include "py/sequence.h"

#include <string.h>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

size_t ql_seq_multiply_len(size_t item_count, ql_int_t times) {
    // Returning here also keeps a negative count away from the unsigned conversion below.
    if (times <= 0 || item_count == 0) {
        return 0;
    }
    uint64_t len = (uint64_t)item_count * (uint64_t)times;
    if (len > (uint64_t)QL_SMALL_INT_MAX) {
        ql_raise_OverflowError_varg(QL_ERROR_TEXT("small int overflow"));
    }
    return (size_t)len;
}

void ql_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    // With 3 items of 4 bytes each round copies 12 bytes. dest needs room for times such blocks
    // and must not overlap items, as memcpy requires; times of 0 writes nothing.
    size_t bytes = item_size * len;
    byte *out = (byte *)dest;
    for (size_t i = 0; i < times; ++i, out += bytes) {
        memcpy(out, items, bytes);
    }
}

bool ql_seq_get_fast_slice_indexes(size_t len, ql_obj_t slice, ql_bound_slice_t *bound) {
    ql_obj_slice_indices(slice, (ql_int_t)len, bound);
    if (bound->step < 0) {
        // One past the last item in the walking direction; never beyond
        // the start, so that an empty slice has stop == start.
        bound->stop += 1;
        // Reversing 5 items has start 4 and stop -1, which becomes 0, the last position visited.
        // For [1:3:-1] stop becomes 4, beyond start, and is cut to 2, so a loop running down from
        // 1 selects nothing.
        if (bound->start < bound->stop) {
            bound->stop = bound->start + 1;
        }
    } else if (bound->stop < bound->start) {
        // For [3:1] stop is raised to 3, so stop - start is 0 and never negative.
        bound->stop = bound->start;
    }
    return bound->step == 1;
}

ql_obj_t ql_seq_extract_slice(const ql_obj_t *items, const ql_bound_slice_t *bound) {
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    ql_int_t step = bound->step;
    // 64-bit positions: a step near the word's limit must not wrap.
    if (step > 0) {
        for (int64_t i = bound->start; i < bound->stop; i += step) {
            ql_obj_list_append(list, items[i]);
        }
    } else {
        for (int64_t i = bound->start; i >= bound->stop; i += step) {
            ql_obj_list_append(list, items[i]);
        }
    }
    return list;
}

namespace {

// `<` and `<=` are asked as `>` and `>=` with the operands swapped.
ql_binary_op_t swap_less(ql_binary_op_t op, bool *swap) {
    *swap = op == QL_BINARY_OP_LESS || op == QL_BINARY_OP_LESS_EQUAL;
    if (op == QL_BINARY_OP_LESS) {
        return QL_BINARY_OP_MORE;
    }
    if (op == QL_BINARY_OP_LESS_EQUAL) {
        return QL_BINARY_OP_MORE_EQUAL;
    }
    return op;
}

// After equal common prefixes: the longer sequence is greater.
bool decide_by_length(ql_binary_op_t op, size_t len1, size_t len2) {
    // LESS and LESS_EQUAL don't arrive here, because both comparison routines pass op through
    // swap_less first.
    switch (op) {
    case QL_BINARY_OP_MORE:
        return len1 > len2;
    case QL_BINARY_OP_MORE_EQUAL:
        return len1 >= len2;
    case QL_BINARY_OP_NOT_EQUAL:
        return len1 != len2;
    default: // EQUAL
        return len1 == len2;
    }
}

} // namespace

bool ql_seq_cmp_objs_live(ql_binary_op_t op, const ql_obj_t *const *items1, const size_t *len1,
                          const ql_obj_t *const *items2, const size_t *len2) {
    // Differing lengths settle equality before any item is compared, so no item's __eq__ runs.
    if ((op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) && *len1 != *len2) {
        return op == QL_BINARY_OP_NOT_EQUAL;
    }
    bool swap;
    op = swap_less(op, &swap);
    // The pointers to the sequences are exchanged, not the sequences, so later reads still see
    // changes made during the comparison.
    if (swap) {
        const ql_obj_t *const *items = items1;
        items1 = items2;
        items2 = items;
        const size_t *len = len1;
        len1 = len2;
        len2 = len;
    }
    // Both lengths are read again each round: if an item's __eq__ shortens a list, the loop ends
    // instead of reading past its new end.
    for (size_t i = 0; i < *len1 && i < *len2; ++i) {
        ql_obj_t a = (*items1)[i], b = (*items2)[i];
        if (!ql_obj_equal(a, b)) {
            if (op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) {
                return op == QL_BINARY_OP_NOT_EQUAL;
            }
            // The first unequal pair decides the order. [1, 5] < [1, 7] has been swapped by now
            // and asks 7 > 5. The operator may return any object, hence the truth test.
            return ql_obj_is_true(ql_binary_op(op, a, b));
        }
    }
    // The lengths are read once more, since comparing items may have changed them after the check
    // at the top.
    return decide_by_length(op, *len1, *len2);
}

bool ql_seq_cmp_objs(ql_binary_op_t op, const ql_obj_t *items1, size_t len1, const ql_obj_t *items2, size_t len2) {
    // The addresses of these by-value parameters serve as the live pointers, so both lengths stay
    // fixed throughout.
    return ql_seq_cmp_objs_live(op, &items1, &len1, &items2, &len2);
}

bool ql_seq_cmp_bytes(ql_binary_op_t op, const byte *data1, size_t len1, const byte *data2, size_t len2) {
    if ((op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) && len1 != len2) {
        return op == QL_BINARY_OP_NOT_EQUAL;
    }
    bool swap;
    op = swap_less(op, &swap);
    if (swap) {
        const byte *data = data1;
        data1 = data2;
        data2 = data;
        size_t len = len1;
        len1 = len2;
        len2 = len;
    }
    size_t common = len1 < len2 ? len1 : len2;
    // memcmp compares unsigned bytes, so 0x80 sorts above 0x7f. It is skipped for an empty
    // operand, whose data pointer might be null.
    int order = common > 0 ? memcmp(data1, data2, common) : 0;
    if (order != 0) {
        switch (op) {
        case QL_BINARY_OP_MORE:
        case QL_BINARY_OP_MORE_EQUAL:
            return order > 0;
        default:
            // The bytes differ, so equality is false and inequality true.
            return op == QL_BINARY_OP_NOT_EQUAL;
        }
    }
    return decide_by_length(op, len1, len2);
}

ql_obj_t ql_seq_index_obj(const ql_obj_t *items, size_t len, size_t n_args, const ql_obj_t *args) {
    const ql_obj_type_t *type = ql_obj_get_type(args[0]);
    size_t start = n_args >= 3 ? ql_get_index(type, len, args[2], true) : 0;
    size_t stop = n_args >= 4 ? ql_get_index(type, len, args[3], true) : len;
    // The result counts from the beginning of the sequence, not from start: searching x, y, x for
    // x from 1 gives 2. When start is not below stop nothing is compared and the ValueError
    // follows.
    for (size_t i = start; i < stop; ++i) {
        if (ql_obj_equal(items[i], args[1])) {
            return ql_obj_new_small_int((ql_int_t)i);
        }
    }
    ql_raise_ValueError(QL_ERROR_TEXT("object not in sequence"));
}

ql_obj_t ql_seq_count_obj(const ql_obj_t *items, size_t len, ql_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < len; ++i) {
        count += ql_obj_equal(items[i], value);
    }
    return ql_obj_new_small_int((ql_int_t)count);
}
