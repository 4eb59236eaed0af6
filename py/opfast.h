// Operators on small ints and floats computed in line, for the interpreter
// loop and the runtime's own operator entry.  Each gives the same result
// as the types' operations, or null where those would make a big int,
// raise, or where the operator is a rarer one: the caller then takes the
// general path.
#pragma once

#include "py/obj.h"
#include "py/objfloat.h"

// Two small ints, for the operators whose result is usually a small int
// (or a bool): the result, or null to send the operation the long way
// (results outside the small range, errors, the rarer operators).
inline ql_obj_t ql_small_int_binary_op_inline(ql_binary_op_t op, ql_int_t a, ql_int_t b) {
    ql_int_t r;
    switch (ql_binary_op_not_inplace(op)) {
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
            return ql_obj_new_small_int(a | b);
        case QL_BINARY_OP_XOR:
            return ql_obj_new_small_int(a ^ b);
        case QL_BINARY_OP_AND:
            return ql_obj_new_small_int(a & b);
        case QL_BINARY_OP_ADD:
            r = a + b; // both below 2^30 in size: no machine overflow
            break;
        case QL_BINARY_OP_SUBTRACT:
            r = a - b;
            break;
        case QL_BINARY_OP_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                return QL_OBJ_VOID;
            }
            break;
        case QL_BINARY_OP_LSHIFT:
            // Only while no significant bit leaves the small range.
            if (b < 0 || b >= 31 || a < (QL_SMALL_INT_MIN >> b) || a > (QL_SMALL_INT_MAX >> b)) {
                return QL_OBJ_VOID;
            }
            return ql_obj_new_small_int((ql_int_t)((ql_uint_t)a << b));
        case QL_BINARY_OP_RSHIFT:
            if (b < 0) {
                return QL_OBJ_VOID;
            }
            return ql_obj_new_small_int(a >> (b > 31 ? 31 : b));
        case QL_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                return QL_OBJ_VOID;
            }
            r = ql_small_int_floor_divide(a, b); // -2^30 // -1 does not fit
            break;
        case QL_BINARY_OP_MODULO:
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
// are false whenever a NaN takes part); null for the other operators and
// for a division by zero, which raise the long way.
inline ql_obj_t ql_float_binary_op_inline(ql_binary_op_t op, ql_float_t x, ql_float_t y) {
    switch (ql_binary_op_not_inplace(op)) {
        case QL_BINARY_OP_ADD:
            return ql_obj_new_float(x + y);
        case QL_BINARY_OP_SUBTRACT:
            return ql_obj_new_float(x - y);
        case QL_BINARY_OP_MULTIPLY:
            return ql_obj_new_float(x * y);
        case QL_BINARY_OP_TRUE_DIVIDE:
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

// A small int that a float holds exactly (|n| <= 2^24) as that float: the
// mixed arithmetic then equals the float arithmetic whatever way the int
// is converted.
inline bool ql_small_int_as_exact_float(ql_obj_t o, ql_float_t *f) {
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
