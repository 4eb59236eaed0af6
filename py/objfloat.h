// Float arithmetic with Python's rules.  Floats are object words (see
// py/obj.h), so none of this allocates, except where a result is complex or
// a tuple.
#pragma once

#include "py/obj.h"

// lhs op rhs for a float lhs; rhs may be a bool, int, float or complex.
// QL_OBJ_VOID for other operands and operators.
ql_obj_t ql_obj_float_binary_op(ql_binary_op_t op, ql_float_t lhs, ql_obj_t rhs);

// Python's floor division and modulo: the remainder takes the divisor's
// sign.  The divisor must not be zero.
void ql_obj_float_divmod(ql_float_t x, ql_float_t y, ql_float_t *floor_div, ql_float_t *mod);

// A float or a part of a complex number as a hash value (small int).
ql_int_t ql_float_hash(ql_float_t f);

// Numbers are immutable: an in-place operator is its plain form.
constexpr ql_binary_op_t ql_binary_op_not_inplace(ql_binary_op_t op) {
    return op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER
               ? (ql_binary_op_t)(op + (QL_BINARY_OP_OR - QL_BINARY_OP_INPLACE_OR))
               : op;
}
