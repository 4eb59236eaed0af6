// collections.deque(iterable, maxlen[, flags]); the ring is described with
// its record in py/objdeque.h.
#include "py/mem.h"
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

namespace {

ql_obj_deque_t *as_deque(ql_obj_t o) {
    return (ql_obj_deque_t *)QL_OBJ_TO_PTR(o);
}

// Wraps by comparison instead of a modulo, so i must already be below alloc. With alloc 4, slot 3
// is followed by slot 0.
size_t ring_next(const ql_obj_deque_t *d, size_t i) {
    return i + 1 == d->alloc ? 0 : i + 1;
}

// Replacing 0 by alloc before subtracting keeps the unsigned index from wrapping below zero.
size_t ring_prev(const ql_obj_deque_t *d, size_t i) {
    return (i == 0 ? d->alloc : i) - 1;
}

// Equal indices mean empty, so one slot must stay free and at most alloc - 1 items fit. With alloc
// 4, i_get 3 and i_put 1, the length is 1 + 4 - 3 = 2, held in slots 3 and 0.
size_t deque_len(const ql_obj_deque_t *d) {
    return d->i_put >= d->i_get ? d->i_put - d->i_get : d->i_put + d->alloc - d->i_get;
}

bool checks_overflow(const ql_obj_deque_t *d) {
    return (d->flags & QL_DEQUE_FLAG_CHECK_OVERFLOW) != 0;
}

QL_NORETURN void raise_full() {
    ql_raise_IndexError(QL_ERROR_TEXT("full"));
}

ql_obj_t deque_append(ql_obj_t self, ql_obj_t item) {
    ql_obj_deque_t *d = as_deque(self);
    size_t new_put = ring_next(d, d->i_put);
    // Tested before anything is written, so a refused append leaves the deque as it was.
    if (new_put == d->i_get && checks_overflow(d)) {
        raise_full();
    }
    // The slot at i_put is the free one, so no live item is overwritten even when the deque is
    // full.
    d->items[d->i_put] = item;
    d->i_put = new_put;
    if (new_put == d->i_get) {
        // The deque was full: the oldest item makes room.  With no room at
        // all (maxlen 0) that is the item just stored.
        d->items[d->i_get] = QL_OBJ_VOID;
        // With alloc 3, i_get 0 and i_put 2, the new item goes to slot 2, slot 0 is cleared and
        // i_get becomes 1, so the length stays 2.
        d->i_get = ring_next(d, d->i_get);
    }
    return QL_CONST_NONE;
}

// The mirror image of deque_append: i_get moves back first and the item is stored where it lands.
ql_obj_t deque_appendleft(ql_obj_t self, ql_obj_t item) {
    ql_obj_deque_t *d = as_deque(self);
    size_t new_get = ring_prev(d, d->i_get);
    if (new_get == d->i_put && checks_overflow(d)) {
        raise_full();
    }
    d->items[new_get] = item;
    d->i_get = new_get;
    if (new_get == d->i_put) {
        // The deque was full: the newest item makes room.
        d->i_put = ring_prev(d, d->i_put);
        // The newest item sits just before i_put, so the index has to step back before the slot is
        // cleared, the reverse of the order in deque_append.
        d->items[d->i_put] = QL_OBJ_VOID;
    }
    return QL_CONST_NONE;
}

// Each item goes through deque_append, so a long iterable pushes out the oldest items. With
// overflow checking the error comes partway, and the items added before it stay.
void extend(ql_obj_t self, ql_obj_t iterable) {
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(iterable, &iter_buf);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        deque_append(self, item);
    }
}

ql_obj_t deque_extend(ql_obj_t self, ql_obj_t iterable) {
    extend(self, iterable);
    return QL_CONST_NONE;
}

void check_not_empty(const ql_obj_deque_t *d) {
    if (d->i_get == d->i_put) {
        ql_raise_IndexError(QL_ERROR_TEXT("empty"));
    }
}

ql_obj_t deque_pop(ql_obj_t self) {
    ql_obj_deque_t *d = as_deque(self);
    check_not_empty(d);
    // The index points one past the newest item, so it steps back before the read.
    d->i_put = ring_prev(d, d->i_put);
    ql_obj_t item = d->items[d->i_put];
    // Clearing the slot drops the ring's reference to the item and leaves the null that a running
    // iterator relies on.
    d->items[d->i_put] = QL_OBJ_VOID;
    return item;
}

ql_obj_t deque_popleft(ql_obj_t self) {
    ql_obj_deque_t *d = as_deque(self);
    check_not_empty(d);
    ql_obj_t item = d->items[d->i_get];
    d->items[d->i_get] = QL_OBJ_VOID;
    d->i_get = ring_next(d, d->i_get);
    return item;
}

ql_obj_t deque_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // maxlen is required; only the flags may be left out.
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(2, 3, false));
    ql_int_t maxlen = ql_obj_get_int(args[1]);
    if (maxlen < 0) {
        ql_raise_ValueError(nullptr);
    }
    ql_obj_deque_t *d = (ql_obj_deque_t *)ql_obj_malloc_helper(sizeof(ql_obj_deque_t), type);
    // The extra slot is the one that stays free, so maxlen 0 still allocates one slot and the ring
    // helpers keep working.
    d->alloc = (size_t)maxlen + 1;
    d->items = m_new0(ql_obj_t, d->alloc);
    // Must be set before the items are added, since deque_append reads it to choose between
    // dropping and raising.
    d->flags = n_args == 3 ? (ql_uint_t)ql_obj_get_int(args[2]) : 0;
    ql_obj_t self = QL_OBJ_FROM_PTR(d);
    // An iterable longer than maxlen keeps its last items: deque([1, 2, 3], 2) holds 2 and 3,
    // unless the overflow flag makes it raise.
    extend(self, args[0]);
    return self;
}

ql_obj_t deque_unary_op(ql_unary_op_t op, ql_obj_t self) {
    size_t len = deque_len(as_deque(self));
    switch (op) {
    case QL_UNARY_OP_BOOL:
        return ql_obj_new_bool(len != 0);
    case QL_UNARY_OP_LEN:
        return ql_obj_new_int_from_uint(len);
    default:
        return QL_OBJ_VOID;
    }
}

// Load and store; deletion (value null) is not supported.
ql_obj_t deque_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    if (value == QL_OBJ_VOID) {
        return QL_OBJ_VOID;
    }
    ql_obj_deque_t *d = as_deque(self);
    size_t i = ql_get_index(&ql_type_deque, deque_len(d), index, false);
    // Index 0 is the oldest item. Since i_get and i are both below alloc, one subtraction is
    // enough to wrap: with alloc 4, i_get 3 and i 1, slot 4 becomes 0.
    size_t slot = d->i_get + i;
    if (slot >= d->alloc) {
        slot -= d->alloc;
    }
    // The signal value marks a load; other values are stored over the existing item, which leaves
    // the length unchanged.
    if (value == QL_OBJ_SIGNAL) {
        return d->items[slot];
    }
    d->items[slot] = value;
    return QL_CONST_NONE;
}

// The iterator walks from the oldest slot to wherever i_put is at each
// step: changes made meanwhile show through, and a slot emptied meanwhile
// (null) ends the walk.
struct deque_iter_t {
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
    ql_obj_t deque;
    // A slot number in the ring, not a count of items visited.
    size_t cur;
};
// deque_getiter may build this record inside the caller's buffer, so a new field must still fit
// there.
static_assert(sizeof(deque_iter_t) <= sizeof(ql_obj_iter_buf_t));

ql_obj_t deque_iternext(ql_obj_t self) {
    deque_iter_t *iter = (deque_iter_t *)QL_OBJ_TO_PTR(self);
    const ql_obj_deque_t *d = as_deque(iter->deque);
    if (iter->cur == d->i_put) {
        return QL_OBJ_EXHAUSTED;
    }
    ql_obj_t item = d->items[iter->cur];
    iter->cur = ring_next(d, iter->cur);
    return item;
}

// Uses the caller's buffer when there is one, which must then outlive the iteration; otherwise the
// iterator is allocated on the heap.
ql_obj_t deque_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    deque_iter_t *iter = iter_buf != nullptr ? (deque_iter_t *)iter_buf : m_new_obj(deque_iter_t);
    iter->base.type = &ql_type_polymorph_iter;
    // The iterator type is not specific to deques, so the record itself carries the function that
    // advances it.
    iter->iternext = deque_iternext;
    iter->deque = self;
    iter->cur = as_deque(self)->i_get;
    return QL_OBJ_FROM_PTR(iter);
}

QL_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);
QL_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);
QL_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);
QL_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);
QL_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

const ql_rom_map_elem_t deque_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_append), QL_OBJ_FROM_PTR(&deque_append_obj)},
    {ql_obj_new_qstr(QL_QSTR_appendleft), QL_OBJ_FROM_PTR(&deque_appendleft_obj)},
    {ql_obj_new_qstr(QL_QSTR_extend), QL_OBJ_FROM_PTR(&deque_extend_obj)},
    {ql_obj_new_qstr(QL_QSTR_pop), QL_OBJ_FROM_PTR(&deque_pop_obj)},
    {ql_obj_new_qstr(QL_QSTR_popleft), QL_OBJ_FROM_PTR(&deque_popleft_obj)},
};
QL_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_deque, QL_QSTR_deque, QL_TYPE_FLAG_NONE, make_new, deque_make_new, unary_op,
                         deque_unary_op, subscr, deque_subscr, iter, deque_getiter, locals_dict, &deque_locals_dict);
