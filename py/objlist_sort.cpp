// list.sort: an in-place quicksort, not stable.
//
// The pivot is the last item of the range.  The left cursor moves past
// items before the pivot, the right one past items the pivot is before;
// out-of-place pairs are swapped and the pivot is then swapped between
// the two parts.  The smaller part is sorted by recursion and the larger
// one by the loop, so the C stack grows with log n and no other memory is
// needed.  Every comparison asks `<` of the keys, calling the key function
// afresh.
//
// Comparisons run Python code that may change the list: while it sorts,
// the list is empty, without an array, and the items are sorted outside
// it.  Afterwards the items are put back; if the list was changed
// meanwhile that change is dropped and ValueError is raised.
#include "py/objlist.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

namespace {

struct sort_t {
    ql_obj_t *items;
    ql_obj_t key;  // None: the items themselves
    bool reverse;
};

ql_obj_t key_of(const sort_t *sort, ql_obj_t item) {
    return sort->key == QL_CONST_NONE ? item : ql_call_function_1(sort->key, item);
}

// Whether a goes before b: a's key < b's key, or, reversed, not so.
bool before(const sort_t *sort, ql_obj_t a, ql_obj_t b) {
    ql_obj_t ka = key_of(sort, a);
    ql_obj_t kb = key_of(sort, b);
    if (ql_obj_is_small_int(ka) && ql_obj_is_small_int(kb)) {
        // The words of two small ints order as their values do.
        return ((ql_int_t)ka < (ql_int_t)kb) != sort->reverse;
    }
    return ql_obj_is_true(ql_binary_op(QL_BINARY_OP_LESS, ka, kb)) != sort->reverse;
}

void swap(ql_obj_t *items, size_t i, size_t j) {
    ql_obj_t t = items[i];
    items[i] = items[j];
    items[j] = t;
}

// The sort is written once for any `before` (a callable taking two items):
// the general one above, or a plain comparison of small-int words.

// Moves the pivot items[hi] to its place in lo ... hi and returns that place.
// The cursors stay inside the range however inconsistent `<` answers.
template <typename Before>
size_t partition(ql_obj_t *items, size_t lo, size_t hi, const Before &before) {
    ql_obj_t pivot = items[hi];
    size_t left = lo;
    size_t right = hi;
    for (;;) {
        while (left < hi && before(items[left], pivot)) {
            ++left;
        }
        while (right > left + 1 && before(pivot, items[right - 1])) {
            --right;
        }
        if (right <= left + 1) {
            break;
        }
        swap(items, left, right - 1);
        ++left;
        --right;
    }
    swap(items, left, hi);
    return left;
}

// Sorts items lo ... hi (inclusive).
template <typename Before>
void quicksort(ql_obj_t *items, size_t lo, size_t hi, const Before &before) {
    ql_cstack_check();
    while (lo < hi) {
        size_t mid = partition(items, lo, hi, before);
        if (mid - lo < hi - mid) {
            if (mid > lo + 1) {
                quicksort(items, lo, mid - 1, before);
            }
            lo = mid + 1;
        } else {
            if (mid + 1 < hi) {
                quicksort(items, mid + 1, hi, before);
            }
            if (mid == lo) {
                return;
            }
            hi = mid - 1;
        }
    }
}

bool all_small_ints(const ql_obj_t *items, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (!ql_obj_is_small_int(items[i])) {
            return false;
        }
    }
    return true;
}

void sort_items(const sort_t *sort, size_t len) {
    if (sort->key == QL_CONST_NONE && all_small_ints(sort->items, len)) {
        // Comparing small ints runs no Python code and cannot fail.
        bool reverse = sort->reverse;
        quicksort(sort->items, 0, len - 1,
                  [reverse](ql_obj_t a, ql_obj_t b) { return ((ql_int_t)a < (ql_int_t)b) != reverse; });
        return;
    }
    quicksort(sort->items, 0, len - 1, [sort](ql_obj_t a, ql_obj_t b) { return before(sort, a, b); });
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
        sort_items(&sort, len);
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
