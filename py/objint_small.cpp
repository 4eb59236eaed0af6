// Operators on two small ints in machine arithmetic, with the checks that
// move a result that does not fit to the big-integer path.
#include "py/objint.h"
#include "py/opfast.h"
#include "py/runtime_raise.h"

// l ** r for r >= 0 by square and multiply while every product fits 64
// bits; false on overflow.
static bool small_int_power(ql_int_t l, ql_int_t r, long long *result) {
    long long ans = 1;
    long long base = l;
    while (r > 0) {
        if ((r & 1) && __builtin_mul_overflow(ans, base, &ans)) {
            return false;
        }
        r >>= 1;
        if (r > 0 && __builtin_mul_overflow(base, base, &base)) {
            return false;
        }
    }
    *result = ans;
    return true;
}

// A machine word as an integer object: small when it fits.
static inline ql_obj_t small_result(ql_int_t v) {
    return ql_small_int_fits(v) ? ql_obj_new_small_int(v) : ql_obj_new_int(v);
}

ql_obj_t ql_obj_int_small_binary_op(ql_binary_op_t op, ql_int_t l, ql_int_t r) {
    if (op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER) {
        op = (ql_binary_op_t)(op + (QL_BINARY_OP_OR - QL_BINARY_OP_INPLACE_OR));
    }
    // Comparisons, bitwise operators and every result that stays small.
    ql_obj_t fast = ql_small_int_binary_op_inline(op, l, r);
    if (fast != QL_OBJ_VOID) {
        return fast;
    }
    switch (op) {
        case QL_BINARY_OP_ADD:
            return small_result(l + r); // |l + r| < 2^31
        case QL_BINARY_OP_SUBTRACT:
            return small_result(l - r);
        case QL_BINARY_OP_MULTIPLY:
            return ql_obj_new_int_from_ll((long long)l * r); // |l * r| < 2^60
        case QL_BINARY_OP_LSHIFT:
            if (r < 0) {
                ql_raise_ValueError(QL_ERROR_TEXT("negative shift count"));
            }
            // Direct when no significant bit moves out of the small range.
            if (r < 31 && l >= (QL_SMALL_INT_MIN >> r) && l <= (QL_SMALL_INT_MAX >> r)) {
                return ql_obj_new_small_int((ql_int_t)((ql_uint_t)l << r));
            }
            break;
        case QL_BINARY_OP_RSHIFT:
            if (r < 0) {
                ql_raise_ValueError(QL_ERROR_TEXT("negative shift count"));
            }
            return ql_obj_new_small_int(l >> (r > 31 ? 31 : r));
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_DIVMOD: {
            if (r == 0) {
                ql_raise_ZeroDivisionError();
            }
            // Floor semantics from one truncating division: the remainder
            // takes the divisor's sign.  -2^30 // -1 is the one quotient
            // outside the small range.
            ql_int_t q = l / r;
            ql_int_t m = l % r;
            if (m != 0 && (m < 0) != (r < 0)) {
                m += r;
                q -= 1;
            }
            if (op == QL_BINARY_OP_MODULO) {
                return ql_obj_new_small_int(m);
            }
            ql_obj_t quo = small_result(q);
            if (op == QL_BINARY_OP_FLOOR_DIVIDE) {
                return quo;
            }
            ql_obj_t items[2] = {quo, ql_obj_new_small_int(m)};
            return ql_obj_new_tuple(2, items);
        }
        case QL_BINARY_OP_TRUE_DIVIDE:
            if (r == 0) {
                ql_raise_ZeroDivisionError();
            }
            return ql_obj_new_float((ql_float_t)l / (ql_float_t)r);
        case QL_BINARY_OP_POWER: {
            if (r < 0) {
                return ql_obj_float_binary_op(op, (ql_float_t)l, ql_obj_new_float((ql_float_t)r));
            }
            long long result;
            if (small_int_power(l, r, &result)) {
                return ql_obj_new_int_from_ll(result);
            }
            break;
        }
        default:
            return QL_OBJ_VOID;
    }
    // Too big for machine arithmetic.
    return ql_obj_int_binary_op(op, ql_obj_new_small_int(l), ql_obj_new_small_int(r));
}
