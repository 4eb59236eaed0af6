// tuple and its iterator.
#include "py/objtuple.h"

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

// Any start value will do; it keeps (x,) from hashing like x.
constexpr ql_uint_t HASH_START = 0x7475706Cu;

// The native tuple of o: o itself when its type iterates as a tuple (tuples,
// named and attribute tuples), the native part of an instance of a class
// derived from tuple; null otherwise.
ql_obj_tuple_t *tuple_like(ql_obj_t o) {
    if (!ql_obj_is_obj(o)) {
        return nullptr;
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    // The slot is compared with the getiter function only when the iter flag bits are clear, since
    // those flags give the slot another meaning.
    if (QL_OBJ_TYPE_HAS_SLOT(type, iter) && (type->flags & QL_TYPE_FLAG_ITER_MASK) == 0 &&
        QL_OBJ_TYPE_GET_SLOT(type, iter) == ql_obj_tuple_getiter) {
        return (ql_obj_tuple_t *)QL_OBJ_TO_PTR(o);
    }
    return (ql_obj_tuple_t *)ql_obj_native_of(o, &ql_type_tuple, &ql_type_tuple);
}

// For callers that need a tuple as self: raises where tuple_like would return null.
ql_obj_tuple_t *self_tuple(ql_obj_t self) {
    ql_obj_tuple_t *tuple = tuple_like(self);
    if (tuple == nullptr) {
        ql_raise_self_type_error(QL_QSTR_tuple, self);
    }
    return tuple;
}

// Allocates room for n items but leaves len and the items to the caller, who must set them before
// the tuple is handed on.
ql_obj_tuple_t *new_tuple(size_t n) {
    return (ql_obj_tuple_t *)ql_obj_malloc_helper(m_new_obj_var_bytes(ql_obj_tuple_t, ql_obj_t, n), &ql_type_tuple);
}

ql_obj_t tuple_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 1, false));
    if (n_args == 0) {
        return QL_CONST_EMPTY_TUPLE;
    }
    // A tuple cannot change, so the same object can be returned. The test is for the exact type:
    // an instance of a derived class is copied into a plain tuple below.
    if (ql_obj_is_exact_type(args[0], &ql_type_tuple)) {
        return args[0];
    }
    size_t alloc = 4;
    size_t len = 0;
    ql_obj_t *items = m_new(ql_obj_t, alloc);
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(args[0], &iter_buf);
    // The number of items is unknown until the iterator ends, so they are gathered in an array
    // that doubles when full: 9 items take it from 4 to 8 to 16.
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        if (len >= alloc) {
            items = m_renew(ql_obj_t, items, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    // Copies the items into a tuple of the exact length, after which the array can be freed; no
    // items gives the shared empty tuple.
    ql_obj_t tuple = ql_obj_new_tuple(len, items);
    m_del(ql_obj_t, items, alloc);
    return tuple;
}

ql_obj_t tuple_count(ql_obj_t self, ql_obj_t value) {
    ql_obj_tuple_t *tuple = self_tuple(self);
    return ql_seq_count_obj(tuple->items, tuple->len, value);
}
QL_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

ql_obj_t tuple_index(size_t n_args, const ql_obj_t *args) {
    ql_obj_tuple_t *tuple = self_tuple(args[0]);
    return ql_seq_index_obj(tuple->items, tuple->len, n_args, args);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

const ql_rom_map_elem_t tuple_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_count), QL_OBJ_FROM_PTR(&tuple_count_obj)},
    {ql_obj_new_qstr(QL_QSTR_index), QL_OBJ_FROM_PTR(&tuple_index_obj)},
};
QL_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

// Laid over the caller's ql_obj_iter_buf_t when there is one, so it must not outgrow that buffer.
// iternext comes right after base because the polymorph iterator type calls through it.
struct tuple_iter_t {
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
    const ql_obj_tuple_t *tuple;
    size_t cur;
};
static_assert(sizeof(tuple_iter_t) <= sizeof(ql_obj_iter_buf_t));

ql_obj_t tuple_iternext(ql_obj_t self) {
    tuple_iter_t *iter = (tuple_iter_t *)QL_OBJ_TO_PTR(self);
    // cur stops at len, so a finished iterator keeps answering that it is exhausted.
    return iter->cur < iter->tuple->len ? iter->tuple->items[iter->cur++] : QL_OBJ_EXHAUSTED;
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_tuple, QL_QSTR_tuple, QL_TYPE_FLAG_JSON, make_new, tuple_make_new, print,
    ql_obj_tuple_print, unary_op, ql_obj_tuple_unary_op, binary_op, ql_obj_tuple_binary_op, subscr,
    ql_obj_tuple_subscr, iter, ql_obj_tuple_getiter, locals_dict, &tuple_locals_dict);

// One constant object stands for the empty tuples made here, so they cost no heap and can be
// recognised by comparing pointers.
const ql_obj_tuple_t ql_const_empty_tuple_obj = {{&ql_type_tuple}, 0};

void ql_obj_tuple_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    const ql_obj_tuple_t *tuple = self_tuple(self);
    const char *separator = ", ";
    bool json = kind == PRINT_JSON;
    if (json) {
        // With PRINT_JSON, print must point to a ql_print_ext_t, because the separator is read
        // from its extra fields.
        separator = ((const ql_print_ext_t *)print)->item_separator;
    } else {
        // Items are shown in repr form even when the tuple is printed as str, so strings inside
        // keep their quotes.
        kind = PRINT_REPR;
    }
    ql_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < tuple->len; ++i) {
        if (i > 0) {
            ql_print_str(print, separator);
        }
        ql_obj_print_helper(print, tuple->items[i], kind);
    }
    // A single item needs the trailing comma, as in "(1,)", since "(1)" would be just a number in
    // brackets; JSON writes "[1]".
    ql_print_str(print, json ? "]" : tuple->len == 1 ? ",)" : ")");
}

ql_obj_t ql_obj_tuple_unary_op(ql_unary_op_t op, ql_obj_t self) {
    const ql_obj_tuple_t *tuple = self_tuple(self);
    switch (op) {
    case QL_UNARY_OP_BOOL:
        return ql_obj_new_bool(tuple->len != 0);
    case QL_UNARY_OP_LEN:
        return ql_obj_new_small_int((ql_int_t)tuple->len);
    case QL_UNARY_OP_HASH: {
        // The sum is unsigned, so overflow simply wraps. Order does not affect it: (1, 2) and (2,
        // 1) share a hash and are told apart by the equality test.
        ql_uint_t hash = HASH_START;
        for (size_t i = 0; i < tuple->len; ++i) {
            hash += (ql_uint_t)ql_obj_small_int_value(ql_obj_hash(tuple->items[i]));
        }
        return ql_obj_new_small_int((ql_int_t)hash);
    }
    default:
        return QL_OBJ_VOID;
    }
}

ql_obj_t ql_obj_tuple_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    const ql_obj_tuple_t *tuple = self_tuple(lhs);
    ql_int_t times;
    switch (op) {
    case QL_BINARY_OP_ADD:
    case QL_BINARY_OP_INPLACE_ADD: {
        const ql_obj_tuple_t *other = tuple_like(rhs);
        // A void result tells the caller that this operation is not supported for these operands.
        if (other == nullptr) {
            return QL_OBJ_VOID;
        }
        ql_obj_tuple_t *sum = new_tuple(tuple->len + other->len);
        memcpy(sum->items, tuple->items, tuple->len * sizeof(ql_obj_t));
        memcpy(sum->items + tuple->len, other->items, other->len * sizeof(ql_obj_t));
        sum->len = tuple->len + other->len;
        return sum->len == 0 ? QL_CONST_EMPTY_TUPLE : QL_OBJ_FROM_PTR(sum);
    }
    case QL_BINARY_OP_MULTIPLY:
    case QL_BINARY_OP_INPLACE_MULTIPLY:
    case QL_BINARY_OP_REVERSE_MULTIPLY: {
        if (!ql_obj_get_int_maybe(rhs, &times)) {
            return QL_OBJ_VOID;
        }
        size_t len = ql_seq_multiply_len(tuple->len, times);
        // Returning here also keeps an empty tuple from reaching the division by tuple->len below.
        if (len == 0) {
            return QL_CONST_EMPTY_TUPLE;
        }
        ql_obj_tuple_t *result = new_tuple(len);
        result->len = len;
        // The repeat count is recovered from the total: (1, 2) * 3 has len 6, and 6 / 2 gives 3
        // copies.
        ql_seq_multiply(tuple->items, sizeof(ql_obj_t), tuple->len, len / tuple->len, result->items);
        return QL_OBJ_FROM_PTR(result);
    }
    case QL_BINARY_OP_EQUAL:
    case QL_BINARY_OP_LESS:
    case QL_BINARY_OP_LESS_EQUAL:
    case QL_BINARY_OP_MORE:
    case QL_BINARY_OP_MORE_EQUAL: {
        const ql_obj_tuple_t *other = tuple_like(rhs);
        if (other == nullptr) {
            // Something that is not a tuple is simply unequal, but has no order relative to one,
            // so the other comparisons are left unsupported.
            return op == QL_BINARY_OP_EQUAL ? QL_CONST_FALSE : QL_OBJ_VOID;
        }
        return ql_obj_new_bool(ql_seq_cmp_objs(op, tuple->items, tuple->len, other->items, other->len));
    }
    default:
        return QL_OBJ_VOID;
    }
}

ql_obj_t ql_obj_tuple_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    // QL_OBJ_SIGNAL as the value marks a load; other values mean a store or a delete.
    if (value != QL_OBJ_SIGNAL) {
        return QL_OBJ_VOID; // immutable
    }
    const ql_obj_tuple_t *tuple = self_tuple(self);
    if (ql_obj_is_slice(index)) {
        ql_bound_slice_t bound;
        if (!ql_seq_get_fast_slice_indexes(tuple->len, index, &bound)) {
            ql_raise_NotImplementedError(QL_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For (10, 20, 30, 40)[1:3], start is 1 and stop is 3, so 2 items are copied from items +
        // 1. The result is a plain tuple, even when self is of a derived or named kind.
        return ql_obj_new_tuple((size_t)(bound.stop - bound.start), tuple->items + bound.start);
    }
    return tuple->items[ql_get_index(ql_obj_get_type(self), tuple->len, index, false)];
}

ql_obj_t ql_obj_tuple_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    // A caller with a buffer, such as tuple_make_new, gets an iterator that lives there and needs
    // no allocation, but lasts no longer than the buffer does.
    tuple_iter_t *iter = iter_buf != nullptr ? (tuple_iter_t *)iter_buf : m_new_obj(tuple_iter_t);
    iter->base.type = &ql_type_polymorph_iter;
    iter->iternext = tuple_iternext;
    iter->tuple = self_tuple(self);
    iter->cur = 0;
    return QL_OBJ_FROM_PTR(iter);
}

// Copies n items into a new tuple. With null items the slots are zeroed, so that none holds a
// stray value before the caller fills them in; n of 0 gives the shared constant, which must not be
// written to.
ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    if (n == 0) {
        return QL_CONST_EMPTY_TUPLE;
    }
    ql_obj_tuple_t *tuple = new_tuple(n);
    tuple->len = n;
    if (items != nullptr) {
        memcpy(tuple->items, items, n * sizeof(ql_obj_t));
    } else {
        memset(tuple->items, 0, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(tuple);
}

// Hands out a pointer to the tuple's own items, not a copy, so it is valid only as long as the
// tuple is.
void ql_obj_tuple_get(ql_obj_t tuple, size_t *len, ql_obj_t **items) {
    ql_obj_tuple_t *self = self_tuple(tuple);
    *len = self->len;
    *items = self->items;
}

void ql_obj_tuple_del(ql_obj_t tuple) {
    // The shared empty tuple is a constant outside the heap and must not be freed. For the rest,
    // the caller must hold the last reference, as the memory is released at once.
    if (tuple != QL_CONST_EMPTY_TUPLE) {
        m_free(QL_OBJ_TO_PTR(tuple));
    }
}
