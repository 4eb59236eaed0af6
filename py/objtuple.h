// tuple: an immutable array of objects, stored inline.
//
// The empty tuple is one constant (QL_CONST_EMPTY_TUPLE, declared with the
// object model); every way of making an empty tuple returns it.
#pragma once

#include <stddef.h>

#include "py/obj.h"

// n items copied from items, or n null slots to fill when items is null;
// the empty tuple for n = 0.
ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items);
void ql_obj_tuple_get(ql_obj_t tuple, size_t *len, ql_obj_t **items);
// Frees a temporary tuple nothing else refers to.
void ql_obj_tuple_del(ql_obj_t tuple);

// The slots that tuple-like types (named tuples, attribute tuples) share.
ql_obj_t ql_obj_tuple_unary_op(ql_unary_op_t op, ql_obj_t self);
ql_obj_t ql_obj_tuple_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
ql_obj_t ql_obj_tuple_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value);
void ql_obj_tuple_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind);

// A constant tuple of n items, for tables in flash:
//     QL_DEFINE_CONST_TUPLE(version_tuple, 3, small(1), small(2), small(0));
// and QL_OBJ_FROM_PTR(&version_tuple) is the tuple.
template <size_t N>
struct ql_rom_obj_tuple_t {
    ql_obj_base_t base;
    size_t len;
    ql_obj_t items[N];
};
static_assert(offsetof(ql_rom_obj_tuple_t<2>, items) == offsetof(ql_obj_tuple_t, items),
              "a constant tuple must read as a tuple");
#define QL_DEFINE_CONST_TUPLE(symbol, n, ...) \
    const ql_rom_obj_tuple_t<n> symbol = {{&ql_type_tuple}, n, {__VA_ARGS__}}
