// Tuples, lists and the type type for the runtime's unit programs that do
// not link the real sequence types: records that iterate by index, and a
// type type whose call runs make_new.  Strong, so the object model's weaker
// stand-ins give way; a program that links objtuple.cpp or objlist.cpp
// leaves this file out (it would clash).
#pragma once
#include <cmath>
#include <cstring>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/print.h"
#include "tests/unit/runtime/runtime_fixture.h"

#define WEAK __attribute__((weak))

// ---- tuples and lists ------------------------------------------------------------------------

namespace {

// Iteration state built inside the caller's buffer, not on the heap. The base comes first so that
// a pointer to the record also serves as an object pointer.
struct seq_iter_t {
    ql_obj_base_t base;
    ql_obj_t seq;
    size_t cur;
};

// Fetches the length and items anew at each step, so a list that an append has moved is read from
// its current storage. With two items the calls give item 0, item 1, then QL_OBJ_EXHAUSTED.
ql_obj_t seq_iternext(ql_obj_t self) {
    seq_iter_t *it = (seq_iter_t *)QL_OBJ_TO_PTR(self);
    size_t len;
    ql_obj_t *items;
    ql_obj_get_array(it->seq, &len, &items);
    return it->cur < len ? items[it->cur++] : QL_OBJ_EXHAUSTED;
}
QL_DEFINE_CONST_OBJ_TYPE(seq_iter_type, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, seq_iternext);

// The returned iterator is iter_buf itself, so it is usable only as long as that buffer lives and
// is not reused.
ql_obj_t seq_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(seq_iter_t) <= sizeof(ql_obj_iter_buf_t));
    seq_iter_t *it = (seq_iter_t *)iter_buf;
    it->base.type = &seq_iter_type;
    it->seq = o;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

// Only the length is supported; QL_OBJ_VOID answers any other operator.
ql_obj_t seq_unary_op(ql_unary_op_t op, ql_obj_t o) {
    if (op != QL_UNARY_OP_LEN) {
        return QL_OBJ_VOID;
    }
    return ql_obj_new_small_int((ql_int_t)runtime_test::items_of(o).size());
}

} // namespace

ql_obj_t ql_obj_tuple_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf) {
    return seq_getiter(o, iter_buf);
}
QL_DEFINE_CONST_OBJ_TYPE(ql_type_tuple, QL_QSTR_tuple, QL_TYPE_FLAG_NONE, unary_op, seq_unary_op, iter,
                         ql_obj_tuple_getiter);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_list, QL_QSTR_list, QL_TYPE_FLAG_NONE, unary_op, seq_unary_op, iter, seq_getiter);

ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    // The items sit directly behind the header in the same allocation, so a tuple cannot grow
    // afterwards.
    ql_obj_tuple_t *t = (ql_obj_tuple_t *)ql_obj_malloc_helper(sizeof(ql_obj_tuple_t) + n * sizeof(ql_obj_t),
                                                               &ql_type_tuple);
    t->len = n;
    if (n > 0) {
        memcpy(t->items, items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(t);
}

ql_obj_t ql_obj_new_list(size_t n, const ql_obj_t *items) {
    ql_obj_list_t *l = (ql_obj_list_t *)ql_obj_malloc_helper(sizeof(ql_obj_list_t), &ql_type_list);
    // At least 4 slots, because ql_obj_list_append() grows by doubling and could never leave 0. An
    // empty list gets 4 slots; one made from 5 items gets 5, and its next append makes that 10.
    l->alloc = n < 4 ? 4 : n;
    l->len = n;
    l->items = m_new(ql_obj_t, l->alloc);
    // Slots past len are zeroed too, so they hold no leftover heap words.
    memset(l->items, 0, l->alloc * sizeof(ql_obj_t));
    if (n > 0) {
        memcpy(l->items, items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(l);
}

ql_obj_t ql_obj_list_append(ql_obj_t list, ql_obj_t item) {
    ql_obj_list_t *l = (ql_obj_list_t *)QL_OBJ_TO_PTR(list);
    if (l->len == l->alloc) {
        // The list record stays in place and only its items may move, so item pointers taken
        // before an append can go stale.
        l->items = (ql_obj_t *)m_realloc(l->items, 2 * l->alloc * sizeof(ql_obj_t));
        // Clears just the new upper half: growing from 4 to 8 zeroes slots 4 to 7. alloc is
        // doubled last because this line and the one before it need the old value.
        memset(l->items + l->alloc, 0, l->alloc * sizeof(ql_obj_t));
        l->alloc *= 2;
    }
    l->items[l->len++] = item;
    return QL_CONST_NONE;
}

// ---- types are callable: they make instances ---------------------------------------------------------

static ql_obj_t type_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_type_t *type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(self);
    // A type without a make_new slot, such as the tuple and list types here, raises TypeError when
    // called.
    if (!QL_OBJ_TYPE_HAS_SLOT(type, make_new)) {
        ql_raise_msg_str(&ql_type_TypeError, "cannot create instance");
    }
    // The type itself goes first, so a shared make_new can tell which type to build; the arguments
    // pass through unchanged.
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}
static void type_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t) {
    ql_printf(print, "<class '%q'>", (qstr)((const ql_obj_type_t *)QL_OBJ_TO_PTR(o))->name);
}
QL_DEFINE_CONST_OBJ_TYPE(ql_type_type, QL_QSTR_type, QL_TYPE_FLAG_NONE, print, type_print, call, type_call);
// The weak declaration carries over to the definition below, so this type, unlike the strong ones
// above, gives way to a real one.
extern const ql_obj_type_t ql_type_object WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_object, QL_QSTR_object, QL_TYPE_FLAG_NONE);

