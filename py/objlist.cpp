// list and its iterator.
#include "py/objlist.h"

#include <string.h>

#include "py/print.h"
#include "py/mem.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objnative.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/sequence.h"

namespace {

// The smallest array that init_list_filled, append and ql_obj_list_clear allocate. It is also the
// limit at which pop_at stops shrinking, and the spare room that extend adds when it grows.
constexpr size_t MIN_ALLOC = 4;

// These take no pointer when n is 0: an empty list may have no array.
void null_slots(ql_obj_t *from, size_t n) {
    // memset must not be given a null pointer even for zero bytes, and a list whose array was
    // taken away by a running sort has exactly that.
    if (n > 0) {
        memset(from, 0, n * sizeof(ql_obj_t));
    }
}

// The ranges must not overlap, since this is memcpy; shifts within one array go through
// move_items.
void copy_in(ql_obj_t *dest, const ql_obj_t *items, size_t n) {
    if (n > 0) {
        memcpy(dest, items, n * sizeof(ql_obj_t));
    }
}

// Source and destination may overlap, as when a tail shifts by one slot inside its own array.
void move_items(ql_obj_t *dest, const ql_obj_t *from, size_t n) {
    if (n > 0) {
        memmove(dest, from, n * sizeof(ql_obj_t));
    }
}

// The slots from `filled` on are nulled; the caller fills those before it.
void init_list_filled(ql_obj_list_t *list, const ql_obj_type_t *type, size_t n, size_t filled) {
    // The array may be larger than the list: n = 2 gives alloc 4 and len 2. Slots before `filled`
    // hold whatever the allocator left, so the caller must write them before anything else can
    // look at the list.
    list->base.type = type;
    list->alloc = n < MIN_ALLOC ? MIN_ALLOC : n;
    list->len = n;
    list->items = m_new(ql_obj_t, list->alloc);
    null_slots(list->items + filled, list->alloc - filled);
}

// With `filled` at 0 every slot is nulled, so a collection that runs before the items are stored
// finds no stray pointers.
void init_list(ql_obj_list_t *list, const ql_obj_type_t *type, size_t n) {
    init_list_filled(list, type, n, 0);
}

// The record is allocated first and its array second. The n items count towards len at once but
// are null until the caller stores them.
ql_obj_list_t *new_list(const ql_obj_type_t *type, size_t n) {
    ql_obj_list_t *list = (ql_obj_list_t *)ql_obj_malloc_helper(sizeof(ql_obj_list_t), type);
    init_list(list, type, n);
    return list;
}

ql_obj_list_t *list_of_items(const ql_obj_t *items, size_t n) {
    ql_obj_list_t *list = (ql_obj_list_t *)ql_obj_malloc_helper(sizeof(ql_obj_list_t), &ql_type_list);
    // The array is not yet reachable, so a collection while it is made
    // cannot see its unset slots: those are filled right away.
    init_list_filled(list, &ql_type_list, n, n);
    // Nothing may allocate between the array's creation and this copy, because the first n slots
    // are still unset.
    copy_in(list->items, items, n);
    return list;
}

// Makes room for at least `needed` slots, exactly that many when it grows.
void reserve(ql_obj_list_t *list, size_t needed) {
    // A request that already fits changes nothing, so the array never shrinks here. On growth only
    // the added slots are nulled: from 4 to 10 slots, that is 4 to 9. Any pointer taken from
    // list->items before the call may be stale afterwards.
    if (needed > list->alloc) {
        list->items = m_renew(ql_obj_t, list->items, needed);
        null_slots(list->items + list->alloc, needed - list->alloc);
        list->alloc = needed;
    }
}

void append(ql_obj_list_t *list, ql_obj_t item) {
    // Doubling keeps repeated appends cheap: 4 slots become 8, then 16. A list with no slots, such
    // as one being sorted, cannot be doubled and starts at MIN_ALLOC instead.
    if (list->len >= list->alloc) {
        reserve(list, list->alloc > 0 ? list->alloc * 2 : MIN_ALLOC);
    }
    list->items[list->len++] = item;
}

// The index must be below len, which is not checked here; on an empty list the decrement of len
// would wrap around.
ql_obj_t pop_at(ql_obj_list_t *list, size_t index) {
    ql_obj_t item = list->items[index];
    list->len--;
    // len is already one less, so this counts just the items after the removed one. With 5 items
    // and index 1, len is 4 and three items move from slots 2-4 to 1-3.
    move_items(list->items + index, list->items + index + 1, list->len - index);
    // The last item was moved down, so its old slot is cleared to keep the slots beyond len null.
    list->items[list->len] = QL_OBJ_VOID;
    // With 8 slots, popping from 4 items to 3 halves the array to 4, since 3 < 4. The remaining
    // items always fit, because len is below the new size.
    if (list->alloc > MIN_ALLOC && list->len < list->alloc / 2) {
        list->alloc /= 2;
        list->items = m_renew(ql_obj_t, list->items, list->alloc);
    }
    return item;
}

// An exact list is copied in one block. Anything else, including an instance of a class derived
// from list, goes through the iterator protocol, so its own iteration is respected.
void extend(ql_obj_list_t *list, ql_obj_t other) {
    if (ql_obj_is_exact_type(other, &ql_type_list)) {
        ql_obj_list_t *src = (ql_obj_list_t *)QL_OBJ_TO_PTR(other);
        size_t n = src->len; // read before growing: src may be list itself
        if (list->len + n > list->alloc) {
            // The spare slots let a few appends follow without another reallocation: 3 items plus
            // 3 more in a 4-slot array give 10 slots, not 6.
            reserve(list, list->len + n + MIN_ALLOC);
        }
        // src->items is read only after reserve, since for a += a the growth may have replaced the
        // array. The copied n items and the slots after them do not overlap even then.
        copy_in(list->items + list->len, src->items, n);
        list->len += n;
        return;
    }
    // The buffer on the C stack gives the iterator a place to live without a heap allocation, so
    // the iterator must not outlive this call. If the iterable raises midway, the items appended
    // so far stay in the list.
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(other, &iter_buf);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        append(list, item);
    }
}

// Replaces the items start ... stop - 1 (a step-1 slice) by n items.
void splice(ql_obj_list_t *list, size_t start, size_t stop, const ql_obj_t *items, size_t n) {
    // Needs start <= stop <= len, as these subtractions are unsigned. The items must not lie in
    // the list's own array, which may be moved or overwritten before they are read.
    size_t old_n = stop - start;
    size_t tail = list->len - stop;
    if (n <= old_n) {
        // When shrinking, the new items fit in the replaced range, so they can be written before
        // the tail moves down. Replacing slots 1-3 of 5 items by one item writes slot 1, moves
        // slot 4 to 2 and nulls slots 3 and 4. The array keeps its size.
        copy_in(list->items + start, items, n);
        move_items(list->items + start + n, list->items + stop, tail);
        size_t new_len = list->len - (old_n - n);
        null_slots(list->items + new_len, list->len - new_len);
        list->len = new_len;
        return;
    }
    size_t new_len = list->len + (n - old_n);
    reserve(list, new_len);
    // When growing, the tail must move before the copy, which would otherwise overwrite it.
    // Replacing slot 1 of 5 items by three items moves slots 2-4 to 4-6, then fills slots 1-3.
    move_items(list->items + start + n, list->items + stop, tail);
    copy_in(list->items + start, items, n);
    list->len = new_len;
}

// Loads any slice; stores and deletes (a store of nothing) only step-1 ones.
ql_obj_t subscr_slice(ql_obj_list_t *list, ql_obj_t index, ql_obj_t value) {
    ql_bound_slice_t bound;
    bool unit_step = ql_seq_get_fast_slice_indexes(list->len, index, &bound);
    // The value selects the operation: QL_OBJ_SIGNAL loads, QL_OBJ_VOID deletes, and anything else
    // is stored.
    if (value == QL_OBJ_SIGNAL) {
        if (unit_step) {
            return QL_OBJ_FROM_PTR(list_of_items(list->items + bound.start, bound.stop - bound.start));
        }
        return ql_seq_extract_slice(list->items, &bound);
    }
    if (!unit_step) {
        ql_raise_msg(&ql_type_NotImplementedError, nullptr);
    }
    if (value == QL_OBJ_VOID) {
        splice(list, bound.start, bound.stop, nullptr, 0);
        return QL_CONST_NONE;
    }
    size_t n;
    ql_obj_t *items;
    ql_obj_get_array(value, &n, &items);
    if (items == list->items) {
        // a[i:j] = a: the source must survive the move of the tail.
        items = list_of_items(items, n)->items;
    }
    // The replacement may have any length, so the list can grow or shrink here.
    splice(list, bound.start, bound.stop, items, n);
    return QL_CONST_NONE;
}

ql_obj_t list_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    ql_obj_list_t *list = ql_obj_list_native(self);
    if (ql_obj_is_slice(index)) {
        return subscr_slice(list, index, value);
    }
    // The index is resolved against the current length before the operation is chosen, so load,
    // store and delete share the same range rules.
    size_t i = ql_get_index(&ql_type_list, list->len, index, false);
    if (value == QL_OBJ_SIGNAL) {
        return list->items[i];
    }
    if (value == QL_OBJ_VOID) {
        pop_at(list, i);
    } else {
        list->items[i] = value;
    }
    return QL_CONST_NONE;
}

ql_obj_t list_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 1, false));
    // The given type is recorded in the object, and the list starts empty with 4 slots, so
    // `list(x)` is the same work as extending an empty list.
    ql_obj_list_t *list = new_list(type, 0);
    if (n_args == 1) {
        extend(list, args[0]);
    }
    return QL_OBJ_FROM_PTR(list);
}

void list_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    ql_obj_list_t *list = ql_obj_list_native(self);
    const char *separator = ", ";
    // Only a JSON print carries the extended record that holds the separator, so the cast is valid
    // in this branch alone. Every other kind prints its items as repr, so str(['a']) still shows
    // the quotes.
    if (kind == PRINT_JSON) {
        separator = ((const ql_print_ext_t *)print)->item_separator;
    } else {
        kind = PRINT_REPR;
    }
    ql_print_str(print, "[");
    // Printing an item can run Python code that changes the list.
    for (size_t i = 0; i < list->len; ++i) {
        if (i > 0) {
            ql_print_str(print, separator);
        }
        ql_obj_print_helper(print, list->items[i], kind);
    }
    ql_print_str(print, "]");
}

ql_obj_t list_unary_op(ql_unary_op_t op, ql_obj_t self) {
    ql_obj_list_t *list = ql_obj_list_native(self);
    switch (op) {
    case QL_UNARY_OP_BOOL:
        return ql_obj_new_bool(list->len != 0);
    case QL_UNARY_OP_LEN:
        return ql_obj_new_small_int((ql_int_t)list->len);
    default:
        return QL_OBJ_VOID; // unhashable
    }
}

// The result is an exact list with its own array. Dividing the total length by the item count
// gives back the repeat count: 3 items and a length of 12 mean 4 copies. The test for len > 0 also
// keeps an empty list from causing a division by zero.
ql_obj_list_t *repeat(const ql_obj_list_t *list, ql_int_t times) {
    size_t len = ql_seq_multiply_len(list->len, times);
    ql_obj_list_t *result = new_list(&ql_type_list, len);
    if (len > 0) {
        ql_seq_multiply(list->items, sizeof(ql_obj_t), list->len, len / list->len, result->items);
    }
    return result;
}

ql_obj_t list_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    ql_obj_list_t *list = ql_obj_list_native(lhs);
    ql_int_t times;
    switch (op) {
    case QL_BINARY_OP_ADD: {
        // Only exact lists are concatenated; for other operands QL_OBJ_VOID reports that the
        // operation is not handled. `+=` is wider and takes any iterable through extend.
        if (!ql_obj_is_exact_type(rhs, &ql_type_list)) {
            return QL_OBJ_VOID;
        }
        const ql_obj_list_t *other = (const ql_obj_list_t *)QL_OBJ_TO_PTR(rhs);
        ql_obj_list_t *sum = new_list(&ql_type_list, list->len + other->len);
        copy_in(sum->items, list->items, list->len);
        copy_in(sum->items + list->len, other->items, other->len);
        return QL_OBJ_FROM_PTR(sum);
    }
    case QL_BINARY_OP_INPLACE_ADD:
        extend(list, rhs);
        // Returns lhs rather than the native record, so an instance of a derived class stays the
        // same object after the operation.
        return lhs;
    case QL_BINARY_OP_MULTIPLY:
    case QL_BINARY_OP_REVERSE_MULTIPLY:
        if (!ql_obj_get_int_maybe(rhs, &times)) {
            return QL_OBJ_VOID;
        }
        return QL_OBJ_FROM_PTR(repeat(list, times));
    case QL_BINARY_OP_INPLACE_MULTIPLY: {
        if (!ql_obj_get_int_maybe(rhs, &times)) {
            return QL_OBJ_VOID;
        }
        ql_obj_list_t *repeated = repeat(list, times);
        // The list takes over the array built by repeat, and the temporary record is dropped.
        // Building it separately means the old items stay intact until the copy is complete.
        list->items = repeated->items;
        list->alloc = repeated->alloc;
        list->len = repeated->len;
        return lhs;
    }
    case QL_BINARY_OP_EQUAL:
    case QL_BINARY_OP_LESS:
    case QL_BINARY_OP_LESS_EQUAL:
    case QL_BINARY_OP_MORE:
    case QL_BINARY_OP_MORE_EQUAL: {
        if (!ql_obj_is_exact_type(rhs, &ql_type_list)) {
            // A list is simply unequal to another type, while an ordering against one is left
            // unhandled.
            return op == QL_BINARY_OP_EQUAL ? QL_CONST_FALSE : QL_OBJ_VOID;
        }
        const ql_obj_list_t *other = (const ql_obj_list_t *)QL_OBJ_TO_PTR(rhs);
        // Addresses of the arrays and lengths are passed, not their values, so the comparison can
        // see a list that changes while item comparisons run Python code.
        return ql_obj_new_bool(ql_seq_cmp_objs_live(op, &list->items, &list->len, &other->items, &other->len));
    }
    default:
        return QL_OBJ_VOID;
    }
}

// The iterator reads the length afresh at each step, so a list that
// changes under it is never read past its end.
struct list_iter_t {
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
    ql_obj_t list;
    size_t cur;
};
// list_getiter builds its iterator in a caller's buffer of this type, so a larger record would
// write past its end.
static_assert(sizeof(list_iter_t) <= sizeof(ql_obj_iter_buf_t));

ql_obj_t list_iternext(ql_obj_t self) {
    list_iter_t *iter = (list_iter_t *)QL_OBJ_TO_PTR(self);
    const ql_obj_list_t *list = (const ql_obj_list_t *)QL_OBJ_TO_PTR(iter->list);
    if (iter->cur >= list->len) {
        return QL_OBJ_EXHAUSTED;
    }
    return list->items[iter->cur++];
}

ql_obj_t list_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    // Without a buffer the iterator goes on the heap and may outlive the caller. The native list
    // is resolved once here, which lets list_iternext cast without checking.
    list_iter_t *iter = iter_buf != nullptr ? (list_iter_t *)iter_buf : m_new_obj(list_iter_t);
    iter->base.type = &ql_type_polymorph_iter;
    iter->iternext = list_iternext;
    iter->list = QL_OBJ_FROM_PTR(ql_obj_list_native(self));
    iter->cur = 0;
    return QL_OBJ_FROM_PTR(iter);
}

// ---- methods -------------------------------------------------------------------------------

QL_DEFINE_CONST_FUN_OBJ_2(list_append_obj, ql_obj_list_append);

ql_obj_t list_extend(ql_obj_t self, ql_obj_t other) {
    extend(ql_obj_list_native(self), other);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);

QL_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, ql_obj_list_clear);

ql_obj_t list_copy(ql_obj_t self) {
    ql_obj_list_t *list = ql_obj_list_native(self);
    return QL_OBJ_FROM_PTR(list_of_items(list->items, list->len));
}
QL_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

// Equality can run Python code that changes the list: the items and the
// length are read afresh for every comparison.
ql_obj_t list_count(ql_obj_t self, ql_obj_t value) {
    ql_obj_list_t *list = ql_obj_list_native(self);
    ql_int_t count = 0;
    for (size_t i = 0; i < list->len; ++i) {
        count += ql_obj_equal(list->items[i], value);
    }
    return ql_obj_new_small_int(count);
}
QL_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

// Takes the argument layout of list.index: args[1] is the value, args[2] and args[3] the optional
// bounds; args[0] is not read. Returns the first match and does not return at all when there is
// none.
size_t find(ql_obj_list_t *list, size_t n_args, const ql_obj_t *args) {
    size_t start = n_args >= 3 ? ql_get_index(&ql_type_list, list->len, args[2], true) : 0;
    size_t stop = n_args >= 4 ? ql_get_index(&ql_type_list, list->len, args[3], true) : list->len;
    // stop was fixed before the loop, but an equality test can run Python code that shortens the
    // list, so the current length is checked as well.
    for (size_t i = start; i < stop && i < list->len; ++i) {
        if (ql_obj_equal(list->items[i], args[1])) {
            return i;
        }
    }
    ql_raise_ValueError(QL_ERROR_TEXT("object not in sequence"));
}

ql_obj_t list_index(size_t n_args, const ql_obj_t *args) {
    return ql_obj_new_small_int((ql_int_t)find(ql_obj_list_native(args[0]), n_args, args));
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

QL_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, ql_obj_list_insert);

ql_obj_t list_pop(size_t n_args, const ql_obj_t *args) {
    ql_obj_list_t *list = ql_obj_list_native(args[0]);
    // Checked first so that an empty list gets its own error, before the default index of -1 is
    // resolved.
    if (list->len == 0) {
        ql_raise_IndexError_varg(QL_ERROR_TEXT("%q out of range"), QL_QSTR_index);
    }
    ql_obj_t index = n_args > 1 ? args[1] : ql_obj_new_small_int(-1);
    return pop_at(list, ql_get_index(&ql_type_list, list->len, index, false));
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

QL_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, ql_obj_list_remove);

ql_obj_t list_reverse(ql_obj_t self) {
    ql_obj_list_t *list = ql_obj_list_native(self);
    // j is one past the slot to swap, which avoids an unsigned wrap for an empty list. With 5
    // items slots 0 and 4, then 1 and 3, are swapped; the loop ends at i = 2, j = 3 and leaves the
    // middle alone.
    for (size_t i = 0, j = list->len; i + 1 < j; ++i, --j) {
        ql_obj_t item = list->items[i];
        list->items[i] = list->items[j - 1];
        list->items[j - 1] = item;
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

// While a sort runs, the list has no array and no slots, so the other methods must cope with that
// state; the sort detects their changes by the array or length they leave behind.
QL_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ql_obj_list_sort);

const ql_rom_map_elem_t list_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_append), QL_OBJ_FROM_PTR(&list_append_obj)},
    {ql_obj_new_qstr(QL_QSTR_clear), QL_OBJ_FROM_PTR(&list_clear_obj)},
    {ql_obj_new_qstr(QL_QSTR_copy), QL_OBJ_FROM_PTR(&list_copy_obj)},
    {ql_obj_new_qstr(QL_QSTR_count), QL_OBJ_FROM_PTR(&list_count_obj)},
    {ql_obj_new_qstr(QL_QSTR_extend), QL_OBJ_FROM_PTR(&list_extend_obj)},
    {ql_obj_new_qstr(QL_QSTR_index), QL_OBJ_FROM_PTR(&list_index_obj)},
    {ql_obj_new_qstr(QL_QSTR_insert), QL_OBJ_FROM_PTR(&list_insert_obj)},
    {ql_obj_new_qstr(QL_QSTR_pop), QL_OBJ_FROM_PTR(&list_pop_obj)},
    {ql_obj_new_qstr(QL_QSTR_remove), QL_OBJ_FROM_PTR(&list_remove_obj)},
    {ql_obj_new_qstr(QL_QSTR_reverse), QL_OBJ_FROM_PTR(&list_reverse_obj)},
    {ql_obj_new_qstr(QL_QSTR_sort), QL_OBJ_FROM_PTR(&list_sort_obj)},
};
QL_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_list, QL_QSTR_list, QL_TYPE_FLAG_JSON, make_new, list_make_new, print, list_print,
    unary_op, list_unary_op, binary_op, list_binary_op, subscr, list_subscr, iter, list_getiter, locals_dict,
    &list_locals_dict);

// The exact type test handles plain lists without a lookup. Callers can use the result directly,
// since a failed lookup raises instead of returning null.
ql_obj_list_t *ql_obj_list_native(ql_obj_t self) {
    if (ql_obj_is_exact_type(self, &ql_type_list)) {
        return (ql_obj_list_t *)QL_OBJ_TO_PTR(self);
    }
    ql_obj_list_t *list = (ql_obj_list_t *)ql_obj_native_of(self, &ql_type_list, &ql_type_list);
    if (list == nullptr) {
        ql_raise_self_type_error(QL_QSTR_list, self);
    }
    return list;
}

ql_obj_t ql_obj_new_list(size_t n, const ql_obj_t *items) {
    if (items != nullptr) {
        return QL_OBJ_FROM_PTR(list_of_items(items, n));
    }
    return QL_OBJ_FROM_PTR(new_list(&ql_type_list, n));
}

// Only the record is the caller's storage; the array is still allocated here, with 4 slots even
// for n = 0.
void ql_obj_list_init(ql_obj_list_t *list, size_t n) {
    init_list(list, &ql_type_list, n);
}

ql_obj_t ql_obj_list_append(ql_obj_t list, ql_obj_t item) {
    append(ql_obj_list_native(list), item);
    return QL_CONST_NONE;
}

// Gives out the live array rather than a copy, so writes through it change the list.
void ql_obj_list_get(ql_obj_t list, size_t *len, ql_obj_t **items) {
    ql_obj_list_t *self = ql_obj_list_native(list);
    *len = self->len;
    *items = self->items;
}

void ql_obj_list_set_len(ql_obj_t list, size_t len) {
    ql_obj_list_t *self = ql_obj_list_native(list);
    // A longer len is ignored. The dropped slots are nulled but the array keeps its size, unlike
    // after a pop.
    if (len < self->len) {
        null_slots(self->items + len, self->len - len);
        self->len = len;
    }
}

void ql_obj_list_store(ql_obj_t list, ql_obj_t index, ql_obj_t value) {
    ql_obj_list_t *self = ql_obj_list_native(list);
    self->items[ql_get_index(&ql_type_list, self->len, index, false)] = value;
}

ql_obj_t ql_obj_list_pop(ql_obj_t list, size_t index) {
    // The index is used as given: a negative position must be resolved by the caller first.
    return pop_at(ql_obj_list_native(list), index);
}

ql_obj_t ql_obj_list_insert(ql_obj_t list, ql_obj_t index, ql_obj_t value) {
    ql_obj_list_t *self = ql_obj_list_native(list);
    ql_int_t i = ql_obj_get_int(index);
    ql_int_t len = (ql_int_t)self->len;
    if (i < 0) {
        // Out-of-range positions are clamped rather than refused. With 3 items, -1 becomes 2, -10
        // becomes 0 and 10 becomes 3, which appends.
        i = i + len < 0 ? 0 : i + len;
    } else if (i > len) {
        i = len;
    }
    // Appending a null item grows the array if needed and raises len by one; the items from i on
    // then move up over it. Inserting at 1 into 3 items makes len 4 and moves two items from slots
    // 1-2 to 2-3.
    append(self, QL_OBJ_VOID);
    move_items(self->items + i + 1, self->items + i, self->len - 1 - (size_t)i);
    self->items[i] = value;
    return QL_CONST_NONE;
}

ql_obj_t ql_obj_list_remove(ql_obj_t list, ql_obj_t value) {
    ql_obj_list_t *self = ql_obj_list_native(list);
    ql_obj_t args[2] = {list, value};
    // find raises ValueError when nothing is equal, so in that case pop_at is not reached. Only
    // the first match is removed.
    pop_at(self, find(self, 2, args));
    return QL_CONST_NONE;
}

ql_obj_t ql_obj_list_clear(ql_obj_t list) {
    ql_obj_list_t *self = ql_obj_list_native(list);
    // An array even for a list that had none: a sort under way sees that
    // the list was changed.
    self->items = m_renew(ql_obj_t, self->items, MIN_ALLOC);
    // The renewed array can still hold the first old items, so all its slots are nulled before len
    // drops to 0.
    null_slots(self->items, MIN_ALLOC);
    self->alloc = MIN_ALLOC;
    self->len = 0;
    return QL_CONST_NONE;
}
