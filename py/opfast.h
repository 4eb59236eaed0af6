// Operators on small ints and floats computed in line, for the interpreter
// loop and the runtime's own operator entry.  Each gives the same result
// as the types' operations, or null where those would make a big int,
// raise, or where the operator is a rarer one: the caller then takes the
// general path.  Always inlined: with a constant operator (the
// interpreter's handler for one opcode) only that operator's code remains.
#pragma once

#include "py/obj.h"

// Not forced without optimisation: there every inlined copy would keep its
// own stack slots in the interpreter's frame, a large area whose stale
// words the collector scans as roots while the frame runs.
#if defined(__OPTIMIZE__)
#define QL_OPFAST_INLINE __attribute__((always_inline)) inline
#else
#define QL_OPFAST_INLINE inline
#endif

// Two small ints, for the operators whose result is usually a small int
// (or a bool).
QL_OPFAST_INLINE ql_obj_t ql_small_int_binary_op_inline(ql_binary_op_t op, ql_int_t a, ql_int_t b) {
    ql_int_t r;
    switch (op) {
        case QL_BINARY_OP_LESS:
            return ql_obj_new_bool(a < b);
        case QL_BINARY_OP_MORE:
            return ql_obj_new_bool(a > b);
        case QL_BINARY_OP_EQUAL:
            return ql_obj_new_bool(a == b);
        case QL_BINARY_OP_LESS_EQUAL:
            return ql_obj_new_bool(a <= b);
        case QL_BINARY_OP_MORE_EQUAL:
            return ql_obj_new_bool(a >= b);
        case QL_BINARY_OP_NOT_EQUAL:
            return ql_obj_new_bool(a != b);
        case QL_BINARY_OP_OR:
        case QL_BINARY_OP_INPLACE_OR:
            return ql_obj_new_small_int(a | b);
        case QL_BINARY_OP_XOR:
        case QL_BINARY_OP_INPLACE_XOR:
            return ql_obj_new_small_int(a ^ b);
        case QL_BINARY_OP_AND:
        case QL_BINARY_OP_INPLACE_AND:
            return ql_obj_new_small_int(a & b);
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD:
            r = a + b; // both below 2^30 in size: no machine overflow
            break;
        case QL_BINARY_OP_SUBTRACT:
        case QL_BINARY_OP_INPLACE_SUBTRACT:
            r = a - b;
            break;
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                return QL_OBJ_VOID;
            }
            break;
        case QL_BINARY_OP_LSHIFT:
        case QL_BINARY_OP_INPLACE_LSHIFT:
            // Only while no significant bit leaves the small range.
            if (b < 0 || b >= 31 || a < (QL_SMALL_INT_MIN >> b) || a > (QL_SMALL_INT_MAX >> b)) {
                return QL_OBJ_VOID;
            }
            return ql_obj_new_small_int((ql_int_t)((ql_uint_t)a << b));
        case QL_BINARY_OP_RSHIFT:
        case QL_BINARY_OP_INPLACE_RSHIFT:
            if (b < 0) {
                return QL_OBJ_VOID;
            }
            return ql_obj_new_small_int(a >> (b > 31 ? 31 : b));
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            if (b == 0) {
                return QL_OBJ_VOID;
            }
            r = ql_small_int_floor_divide(a, b); // -2^30 // -1 does not fit
            break;
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_INPLACE_MODULO:
            if (b == 0) {
                return QL_OBJ_VOID;
            }
            return ql_obj_new_small_int(ql_small_int_modulo(a, b));
        default:
            return QL_OBJ_VOID;
    }
    return ql_small_int_fits(r) ? ql_obj_new_small_int(r) : QL_OBJ_VOID;
}

// Two floats: the float type's own arithmetic and ordering (the orderings
// are false whenever a NaN takes part); a division by zero raises the long
// way.
QL_OPFAST_INLINE ql_obj_t ql_float_binary_op_inline(ql_binary_op_t op, ql_float_t x, ql_float_t y) {
    switch (op) {
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD:
            return ql_obj_new_float(x + y);
        case QL_BINARY_OP_SUBTRACT:
        case QL_BINARY_OP_INPLACE_SUBTRACT:
            return ql_obj_new_float(x - y);
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY:
            return ql_obj_new_float(x * y);
        case QL_BINARY_OP_TRUE_DIVIDE:
        case QL_BINARY_OP_INPLACE_TRUE_DIVIDE:
            return y == 0 ? QL_OBJ_VOID : ql_obj_new_float(x / y);
        case QL_BINARY_OP_LESS:
            return ql_obj_new_bool(x < y);
        case QL_BINARY_OP_MORE:
            return ql_obj_new_bool(x > y);
        case QL_BINARY_OP_LESS_EQUAL:
            return ql_obj_new_bool(x <= y);
        case QL_BINARY_OP_MORE_EQUAL:
            return ql_obj_new_bool(x >= y);
        default:
            return QL_OBJ_VOID;
    }
}

constexpr bool ql_binary_op_is_arithmetic(ql_binary_op_t op) {
    return op == QL_BINARY_OP_ADD || op == QL_BINARY_OP_SUBTRACT || op == QL_BINARY_OP_MULTIPLY ||
           op == QL_BINARY_OP_TRUE_DIVIDE || op == QL_BINARY_OP_INPLACE_ADD || op == QL_BINARY_OP_INPLACE_SUBTRACT ||
           op == QL_BINARY_OP_INPLACE_MULTIPLY || op == QL_BINARY_OP_INPLACE_TRUE_DIVIDE;
}

// A small int that a float holds exactly (|n| <= 2^24) as that float: the
// mixed arithmetic then equals the float arithmetic whatever way the int
// is converted.
QL_OPFAST_INLINE bool ql_small_int_as_exact_float(ql_obj_t o, ql_float_t *f) {
    if (!ql_obj_is_small_int(o)) {
        return false;
    }
    ql_int_t n = ql_obj_small_int_value(o);
    if ((ql_uint_t)(n + (1 << 24)) > (2u << 24)) {
        return false;
    }
    *f = (ql_float_t)n;
    return true;
}

// Any operand pair: two small ints, two floats, or a float with an exactly
// held small int in the four arithmetic operators.
QL_OPFAST_INLINE ql_obj_t ql_binary_op_inline(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    if (ql_obj_is_small_int(lhs) && ql_obj_is_small_int(rhs)) {
        return ql_small_int_binary_op_inline(op, ql_obj_small_int_value(lhs), ql_obj_small_int_value(rhs));
    }
    ql_float_t x, y;
    if (ql_obj_is_float(lhs)) {
        x = ql_obj_float_get(lhs);
        if (ql_obj_is_float(rhs)) {
            return ql_float_binary_op_inline(op, x, ql_obj_float_get(rhs));
        }
        if (ql_binary_op_is_arithmetic(op) && ql_small_int_as_exact_float(rhs, &y)) {
            return ql_float_binary_op_inline(op, x, y);
        }
    } else if (ql_obj_is_float(rhs) && ql_binary_op_is_arithmetic(op) && ql_small_int_as_exact_float(lhs, &x)) {
        return ql_float_binary_op_inline(op, x, ql_obj_float_get(rhs));
    }
    return QL_OBJ_VOID;
}
