// The float type: construction, printing and arithmetic.
#include "py/objfloat.h"

#include <math.h>

#include "py/formatfloat.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/objcomplex.h"
#include "py/parsenum_float.h"
#include "py/print.h"
#include "py/runtime_raise.h"

// ---- hashing ---------------------------------------------------------------------------

// Equal numbers hash equally whatever their type: an integral value hashes
// as an int does, by its low 32 bits (two's complement), folded into the
// small-int range; a fractional one by its truncation.  Every float at or
// beyond 2^31 is integral, so its low 32 bits come from the mantissa shifted
// by the exponent.  NaN and the infinities get fixed values.
ql_int_t ql_float_hash(ql_float_t f) {
    // NaN and the infinities are settled first because neither the integer cast nor the frexpf
    // path below gives a defined result for them.
    if (isnan(f)) {
        return 0;
    }
    if (isinf(f)) {
        return f > 0 ? QL_SMALL_INT_MAX : QL_SMALL_INT_MIN;
    }
    ql_uint_t low;
    // The bound keeps the cast defined: a float outside the 32-bit range must not be converted
    // directly. The cast truncates toward zero, so 2.75 hashes as 2.
    if (fabsf(f) < 2147483648.0f) {
        low = (ql_uint_t)(ql_int_t)f;
    } else {
        int exp;
        ql_float_t frac = frexpf(fabsf(f), &exp); // |f| = frac * 2^exp, 0.5 <= frac < 1
        // Scaling by 2^24 makes the whole significand an integer without loss. For 2^31, frac is
        // 0.5 and exp is 32, so mantissa is 2^23 and shift is 8, which gives back 2^31.
        ql_uint_t mantissa = (ql_uint_t)ldexpf(frac, 24);
        int shift = exp - 24; // at least 8 here
        // From a shift of 32 on, the low 32 bits are all zero, and shifting a 32-bit word that far
        // would be undefined.
        low = shift >= 32 ? 0 : mantissa << shift;
        if (f < 0) {
            low = 0 - low;
        }
    }
    // Fold into the small-int range: keep 31 bits, sign-extended.
    return (ql_int_t)(low << 1) >> 1;
}

// ---- arithmetic ----------------------------------------------------------------------

void ql_obj_float_divmod(ql_float_t x, ql_float_t y, ql_float_t *floor_div, ql_float_t *mod) {
    // y must not be zero; ql_obj_float_binary_op checks that before calling. fmodf gives the
    // remainder the sign of x, while floor division needs the sign of y. For -7 and 2, m starts as
    // -1 and div as -3; the correction makes them 1 and -4, and -4 * 2 + 1 is -7 again.
    ql_float_t m = fmodf(x, y);
    ql_float_t div = (x - m) / y;
    if (m == 0) {
        m = copysignf(0, y);
    } else if ((m < 0) != (y < 0)) {
        m += y;
        div -= 1;
    }
    ql_float_t q;
    // div should already be whole, but the rounding in the subtraction and division can leave it
    // slightly below the true quotient. floorf would then lose one, so a remainder above 0.5 moves
    // q back up.
    if (div != 0) {
        q = floorf(div);
        if (div - q > 0.5f) {
            q += 1;
        }
    } else {
        // A zero quotient still carries a sign, taken from the true quotient: -0.0 divided by 2.0
        // gives -0.0.
        q = copysignf(0, x / y);
    }
    *floor_div = q;
    *mod = m;
}

// Applies the same sign rules as ql_obj_float_divmod without computing the quotient; the two must
// agree, so that x % y equals the second item of divmod(x, y).
static ql_float_t float_modulo(ql_float_t x, ql_float_t y) {
    ql_float_t m = fmodf(x, y);
    if (m == 0) {
        return copysignf(0, y);
    }
    return (m < 0) != (y < 0) ? m + y : m;
}

static bool is_real_operand(ql_obj_t o) {
    return ql_obj_is_small_int(o) || ql_obj_is_bool(o) || ql_obj_is_float(o) || ql_obj_is_exact_type(o, &ql_type_int);
}

// x against a small int exactly: 16777216.0 == 16777217 is false although
// the int rounds to that float.  -1, 0, 1 for less, equal, greater; 2 when x
// is NaN.
static int compare_with_small_int(ql_float_t x, ql_int_t i) {
    // compare_result tests for -1, 0 and 1 only, so 2 makes every comparison with NaN false.
    if (isnan(x)) {
        return 2;
    }
    ql_float_t fi = (ql_float_t)i;
    // Rounding keeps order, so when x differs from the rounded int, it lies on the same side of
    // the exact one. Only a tie needs the integer comparison: 16777216.0 against 16777217 ties
    // here and then yields -1.
    if (x != fi) {
        return x < fi ? -1 : 1;
    }
    // x is a whole number within 2^31 of zero.
    int64_t xi = (int64_t)x;
    return xi < i ? -1 : xi > i;
}

static ql_obj_t compare_result(ql_binary_op_t op, int c) {
    switch (op) {
        case QL_BINARY_OP_LESS:
            return ql_obj_new_bool(c == -1);
        case QL_BINARY_OP_MORE:
            return ql_obj_new_bool(c == 1);
        case QL_BINARY_OP_EQUAL:
            return ql_obj_new_bool(c == 0);
        case QL_BINARY_OP_LESS_EQUAL:
            return ql_obj_new_bool(c == -1 || c == 0);
        default: // QL_BINARY_OP_MORE_EQUAL
            return ql_obj_new_bool(c == 1 || c == 0);
    }
}

static int compare_floats(ql_float_t x, ql_float_t y) {
    if (isnan(x) || isnan(y)) {
        return 2;
    }
    return x < y ? -1 : x > y;
}

static ql_obj_t float_power(ql_float_t x, ql_float_t y) {
    // An exponent of minus infinity is let through, since powf defines that case as infinity.
    if (x == 0 && y < 0 && isfinite(y)) {
        ql_raise_ZeroDivisionError();
    }
    // A negative base with a fractional exponent has no real result, so (-8.0) ** 0.5 goes to the
    // complex code. NaN is excluded explicitly because it differs from its own floorf; infinite
    // exponents equal theirs and reach powf.
    if (x < 0 && !isnan(y) && floorf(y) != y) {
        return ql_obj_complex_binary_op(QL_BINARY_OP_POWER, x, 0, ql_obj_new_float(y));
    }
    return ql_obj_new_float(powf(x, y));
}

ql_obj_t ql_obj_float_binary_op(ql_binary_op_t op, ql_float_t lhs, ql_obj_t rhs) {
    ql_float_t y;
    if (ql_obj_is_float(rhs)) {
        y = ql_obj_float_get(rhs);
    } else if (ql_obj_is_small_int(rhs)) {
        y = (ql_float_t)ql_obj_small_int_value(rhs);
    } else {
        if (ql_obj_is_exact_type(rhs, &ql_type_complex)) {
            return ql_obj_complex_binary_op(op, lhs, 0, rhs);
        }
        if (!is_real_operand(rhs)) {
            return QL_OBJ_VOID;
        }
        y = ql_obj_get_float(rhs);
    }
    // In-place operators are mapped to their plain forms, so the code below handles each operation
    // once.
    op = ql_binary_op_not_inplace(op);
    switch (op) {
        case QL_BINARY_OP_LESS:
        case QL_BINARY_OP_MORE:
        case QL_BINARY_OP_EQUAL:
        case QL_BINARY_OP_LESS_EQUAL:
        case QL_BINARY_OP_MORE_EQUAL:
            return compare_result(op, ql_obj_is_small_int(rhs) ? compare_with_small_int(lhs, ql_obj_small_int_value(rhs))
                                                               : compare_floats(lhs, y));
        case QL_BINARY_OP_ADD:
            return ql_obj_new_float(lhs + y);
        case QL_BINARY_OP_SUBTRACT:
            return ql_obj_new_float(lhs - y);
        case QL_BINARY_OP_MULTIPLY:
            return ql_obj_new_float(lhs * y);
        case QL_BINARY_OP_POWER:
            return float_power(lhs, y);
        default:
            break;
    }
    // Unsupported operators must leave before the zero test, or 1.0 | 0 would raise
    // ZeroDivisionError.
    if (op != QL_BINARY_OP_TRUE_DIVIDE && op != QL_BINARY_OP_FLOOR_DIVIDE && op != QL_BINARY_OP_MODULO &&
        op != QL_BINARY_OP_DIVMOD) {
        return QL_OBJ_VOID;
    }
    if (y == 0) {
        ql_raise_ZeroDivisionError();
    }
    if (op == QL_BINARY_OP_TRUE_DIVIDE) {
        return ql_obj_new_float(lhs / y);
    }
    if (op == QL_BINARY_OP_MODULO) {
        return ql_obj_new_float(float_modulo(lhs, y));
    }
    ql_float_t q, m;
    ql_obj_float_divmod(lhs, y, &q, &m);
    if (op == QL_BINARY_OP_FLOOR_DIVIDE) {
        return ql_obj_new_float(q);
    }
    ql_obj_t items[2] = {ql_obj_new_float(q), ql_obj_new_float(m)};
    return ql_obj_new_tuple(2, items);
}

// ---- the type ---------------------------------------------------------------------------

static ql_obj_t float_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 1, false));
    if (n_args == 0) {
        return ql_obj_new_float(0);
    }
    ql_obj_t arg = args[0];
    // An existing float is returned as the same object, with no new allocation.
    if (ql_obj_is_float(arg)) {
        return arg;
    }
    if (ql_obj_is_str(arg) || ql_obj_is_exact_type(arg, &ql_type_bytes)) {
        return ql_parse_num_decimal_obj(arg, false, false);
    }
    return ql_obj_new_float(ql_obj_get_float(arg));
}

static void float_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    (void)kind;
    ql_print_float(print, ql_obj_float_get(o), 'g', QL_PRINT_FLAG_POINT_ZERO, '\0', 0, QL_FLOAT_PREC_SHORTEST);
}

static ql_obj_t float_unary_op(ql_unary_op_t op, ql_obj_t o) {
    ql_float_t f = ql_obj_float_get(o);
    switch (op) {
        case QL_UNARY_OP_POSITIVE:
            return o;
        case QL_UNARY_OP_NEGATIVE:
            return ql_obj_new_float(-f);
        case QL_UNARY_OP_ABS:
            return ql_obj_new_float(fabsf(f));
        case QL_UNARY_OP_BOOL:
            // NaN counts as true, since it differs from 0; -0.0 counts as false.
            return ql_obj_new_bool(f != 0);
        case QL_UNARY_OP_HASH:
            // ql_float_hash has already folded its result to the small-int range, so it fits
            // without a further check.
            return ql_obj_new_small_int(ql_float_hash(f));
        default:
            return QL_OBJ_VOID;
    }
}

// Reflected operators arrive with the float as lhs: other op float.
static ql_obj_t float_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // The range test and the subtraction below rely on the reflected operators being numbered in
    // the same order as the plain ones, OR through POWER.
    if (op >= QL_BINARY_OP_REVERSE_OR && op <= QL_BINARY_OP_REVERSE_POWER) {
        if (!is_real_operand(rhs)) {
            return QL_OBJ_VOID;
        }
        // The operands swap back here: for 2 - 0.5, lhs is 0.5 and rhs is 2, so the call becomes
        // SUBTRACT with 2.0 on the left and the float object on the right.
        return ql_obj_float_binary_op((ql_binary_op_t)(op - (QL_BINARY_OP_REVERSE_OR - QL_BINARY_OP_OR)),
                                      ql_obj_get_float(rhs), lhs);
    }
    return ql_obj_float_binary_op(op, ql_obj_float_get(lhs), rhs);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_float, QL_QSTR_float,
                         QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_OTHER_TYPES | QL_TYPE_FLAG_JSON, make_new,
                         float_make_new, print, float_print, unary_op, float_unary_op, binary_op, float_binary_op);
