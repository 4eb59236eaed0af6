// list.sort: a stable merge sort in place.
//
// Runs of a few items are sorted by insertion; neighbouring sorted runs are
// then merged by rotations (the symmetric merge), which needs no buffer:
// the only extra memory is the C stack, logarithmic in the length.  Every
// comparison asks `<` of the keys, calling the key function afresh.
//
// Comparisons run Python code that may change the list: while it sorts,
// the list is empty, without an array, and the items are sorted outside it.  Afterwards the sorted items are put back; if the list was
// changed meanwhile that change is dropped and ValueError is raised.
#include "py/objlist.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

namespace {

constexpr size_t INSERTION_RUN = 8;

struct sort_t {
    ql_obj_t *items;
    ql_obj_t key;  // None: the items themselves
    bool reverse;
};

ql_obj_t key_of(const sort_t *sort, ql_obj_t item) {
    return sort->key == QL_CONST_NONE ? item : ql_call_function_1(sort->key, item);
}

// Whether item i belongs strictly before item j.  Reversed, j < i is asked,
// so that equal items keep their order either way.
bool before(const sort_t *sort, size_t i, size_t j) {
    ql_obj_t a = sort->items[i];
    ql_obj_t b = sort->items[j];
    if (sort->reverse) {
        ql_obj_t t = a;
        a = b;
        b = t;
    }
    ql_obj_t ka = key_of(sort, a);
    ql_obj_t kb = key_of(sort, b);
    return ql_obj_is_true(ql_binary_op(QL_BINARY_OP_LESS, ka, kb));
}

void swap(ql_obj_t *items, size_t i, size_t j) {
    ql_obj_t t = items[i];
    items[i] = items[j];
    items[j] = t;
}

void reverse_range(ql_obj_t *items, size_t lo, size_t hi) {
    for (; lo + 1 < hi; ++lo, --hi) {
        swap(items, lo, hi - 1);
    }
}

// [lo, mid) [mid, hi) -> [mid, hi) [lo, mid)
void rotate(ql_obj_t *items, size_t lo, size_t mid, size_t hi) {
    reverse_range(items, lo, mid);
    reverse_range(items, mid, hi);
    reverse_range(items, lo, hi);
}

void insertion_sort(const sort_t *sort, size_t lo, size_t hi) {
    for (size_t i = lo + 1; i < hi; ++i) {
        for (size_t j = i; j > lo && before(sort, j, j - 1); --j) {
            swap(sort->items, j, j - 1);
        }
    }
}

// Merges the sorted runs [lo, mid) and [mid, hi).
void merge(const sort_t *sort, size_t lo, size_t mid, size_t hi) {
    ql_cstack_check();
    if (mid - lo == 1) {
        // One item on the left: after every right item not after it.
        size_t i = mid, j = hi;
        while (i < j) {
            size_t h = i + (j - i) / 2;
            if (before(sort, h, lo)) {
                i = h + 1;
            } else {
                j = h;
            }
        }
        rotate(sort->items, lo, mid, i);
        return;
    }
    if (hi - mid == 1) {
        // One item on the right: before the first left item after it.
        size_t i = lo, j = mid;
        while (i < j) {
            size_t h = i + (j - i) / 2;
            if (!before(sort, mid, h)) {
                i = h + 1;
            } else {
                j = h;
            }
        }
        rotate(sort->items, i, mid, hi);
        return;
    }
    // Split both runs where the middle of the whole range falls, swap the
    // inner parts into place and merge each half.
    size_t half = lo + (hi - lo) / 2;
    size_t n = half + mid;
    size_t start, r;
    if (mid > half) {
        start = n - hi;
        r = half;
    } else {
        start = lo;
        r = mid;
    }
    size_t p = n - 1;
    while (start < r) {
        size_t c = start + (r - start) / 2;
        if (!before(sort, p - c, c)) {
            start = c + 1;
        } else {
            r = c;
        }
    }
    size_t end = n - start;
    if (start < mid && mid < end) {
        rotate(sort->items, start, mid, end);
    }
    if (lo < start && start < half) {
        merge(sort, lo, start, half);
    }
    if (half < end && end < hi) {
        merge(sort, half, end, hi);
    }
}

void stable_sort(const sort_t *sort, size_t len) {
    for (size_t lo = 0; lo < len; lo += INSERTION_RUN) {
        insertion_sort(sort, lo, lo + INSERTION_RUN < len ? lo + INSERTION_RUN : len);
    }
    for (size_t run = INSERTION_RUN; run < len; run *= 2) {
        for (size_t lo = 0; lo + run < len; lo += 2 * run) {
            size_t hi = lo + 2 * run < len ? lo + 2 * run : len;
            merge(sort, lo, lo + run, hi);
        }
    }
}

} // namespace

ql_obj_t ql_obj_list_sort(size_t n_args, const ql_obj_t *args, ql_map_t *kw) {
    static const ql_arg_t allowed[] = {
        {QL_QSTR_key, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_reverse, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t parsed[2];
    ql_arg_parse_all(n_args - 1, args + 1, kw, 2, allowed, parsed);
    ql_obj_list_t *list = ql_obj_list_native(args[0]);
    if (list->len < 2) {
        return QL_CONST_NONE;
    }
    sort_t sort = {list->items, parsed[0].u_obj, parsed[1].u_bool};
    size_t len = list->len;
    size_t alloc = list->alloc;
    list->items = nullptr; // empty, with no array: any change gives it one
    list->alloc = 0;
    list->len = 0;
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        stable_sort(&sort, len);
        nlr_pop();
    }
    bool changed = list->items != nullptr || list->len != 0;
    list->items = sort.items;
    list->alloc = alloc;
    list->len = len;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
    if (changed) {
        ql_raise_ValueError(QL_ERROR_TEXT("list modified during sort"));
    }
    return QL_CONST_NONE;
}
