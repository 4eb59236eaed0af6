// The complex type: construction, printing, the real and imag attributes
// and arithmetic.
#include "py/objcomplex.h"

#include <math.h>

#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/parsenum_float.h"
#include "py/print.h"
#include "py/runtime_raise.h"

// Represents complex values as immutable heap records, so each arithmetic result is a new object
// and an existing one can be shared. An operator enters through complex_binary_op, which unpacks
// the left operand, or swaps the operands for a reflected operator, and hands two plain floats to
// ql_obj_complex_binary_op. That function converts the right side and picks the formula, leaving
// division and power to helpers that write through pointers. A null result means that the operands
// or the operator are not supported.
ql_obj_t ql_obj_new_complex(ql_float_t real, ql_float_t imag) {
    ql_obj_complex_t *c = m_new_obj(ql_obj_complex_t);
    c->base.type = &ql_type_complex;
    c->real = real;
    c->imag = imag;
    return QL_OBJ_FROM_PTR(c);
}

// The type is not checked: o must already be known to be a complex object.
void ql_obj_complex_get(ql_obj_t o, ql_float_t *real, ql_float_t *imag) {
    const ql_obj_complex_t *c = (const ql_obj_complex_t *)QL_OBJ_TO_PTR(o);
    *real = c->real;
    *imag = c->imag;
}

// ---- arithmetic ------------------------------------------------------------------------

static void complex_divide(ql_float_t a, ql_float_t b, ql_float_t c, ql_float_t d, ql_float_t *re, ql_float_t *im) {
    // A purely real or purely imaginary divisor is handled without squaring it. With c = 1e30, c *
    // c would overflow single precision, while a / c is still exact enough.
    if (d == 0) {
        if (c == 0) {
            ql_raise_msg(&ql_type_ZeroDivisionError, QL_ERROR_TEXT("complex divide by zero"));
        }
        *re = a / c;
        *im = b / c;
    } else if (c == 0) {
        // (a + bi) / di = b/d - (a/d) i
        *re = b / d;
        *im = -a / d;
    } else {
        // Multiplies both sides by the conjugate of the divisor. For (1+2j) / (3+4j) denom is 25,
        // re is (3 + 8) / 25 = 0.44 and im is (6 - 4) / 25 = 0.08.
        ql_float_t denom = c * c + d * d;
        *re = (a * c + b * d) / denom;
        *im = (b * c - a * d) / denom;
    }
}

static void complex_power(ql_float_t a, ql_float_t b, ql_float_t c, ql_float_t d, ql_float_t *re, ql_float_t *im) {
    // Zero has no logarithm, so it can't take the polar route below. Exponent 0 gives 1, a
    // positive real exponent gives 0, and a negative or non-real one raises.
    if (a == 0 && b == 0) {
        if (d != 0 || c < 0) {
            ql_raise_msg(&ql_type_ZeroDivisionError, QL_ERROR_TEXT("0.0 to a complex power"));
        }
        *re = c == 0 ? 1 : 0;
        *im = 0;
        return;
    }
    // Writes the base as exp(ln_r + theta j), multiplies that exponent by c + dj, and converts
    // back. For 1j ** 2, ln_r is 0 and theta is pi/2, so magnitude is 1 and angle is pi: the
    // result is -1, with a tiny rounding error in im.
    ql_float_t ln_r = logf(hypotf(a, b));
    ql_float_t theta = atan2f(b, a);
    ql_float_t magnitude = expf(c * ln_r - d * theta);
    ql_float_t angle = d * ln_r + c * theta;
    *re = magnitude * cosf(angle);
    *im = magnitude * sinf(angle);
}

ql_obj_t ql_obj_complex_binary_op(ql_binary_op_t op, ql_float_t lhs_real, ql_float_t lhs_imag, ql_obj_t rhs) {
    ql_float_t c, d;
    if (!ql_obj_get_complex_maybe(rhs, &c, &d)) {
        return QL_OBJ_VOID;
    }
    // The operands can't be changed in place, so += and the like compute a new object just as +
    // does.
    op = ql_binary_op_not_inplace(op);
    ql_float_t a = lhs_real, b = lhs_imag;
    ql_float_t re, im;
    switch (op) {
        case QL_BINARY_OP_EQUAL:
            return ql_obj_new_bool(a == c && b == d);
        case QL_BINARY_OP_ADD:
            re = a + c;
            im = b + d;
            break;
        case QL_BINARY_OP_SUBTRACT:
            re = a - c;
            im = b - d;
            break;
        case QL_BINARY_OP_MULTIPLY:
            re = a * c - b * d;
            im = a * d + b * c;
            break;
        case QL_BINARY_OP_TRUE_DIVIDE:
            complex_divide(a, b, c, d, &re, &im);
            break;
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_DIVMOD:
            // Reached only when rhs converted to a complex number; for other operands the null
            // return above comes first.
            ql_raise_TypeError(QL_ERROR_TEXT("can't truncate-divide a complex number"));
        case QL_BINARY_OP_POWER:
            complex_power(a, b, c, d, &re, &im);
            break;
        default:
            return QL_OBJ_VOID;
    }
    return ql_obj_new_complex(re, im);
}

// ---- the type ------------------------------------------------------------------------------

// complex(), complex(text), complex(x) and complex(a, b) = a + b * 1j.
static ql_obj_t complex_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 2, false));
    if (n_args == 0) {
        return ql_obj_new_complex(0, 0);
    }
    if (n_args == 1 && ql_obj_is_str(args[0])) {
        return ql_parse_num_decimal_obj(args[0], true, true);
    }
    if (n_args == 1 && ql_obj_is_exact_type(args[0], &ql_type_complex)) {
        // Sharing the argument is fine because no operation here modifies a complex object.
        return args[0];
    }
    ql_float_t re, im;
    ql_obj_get_complex(args[0], &re, &im);
    if (n_args == 2) {
        ql_float_t re2, im2;
        ql_obj_get_complex(args[1], &re2, &im2);
        // Multiplying re2 + im2 j by 1j gives -im2 + re2 j, hence the crossed parts. complex(1+2j,
        // 3+4j) becomes (1 - 4) + (2 + 3)j = -3+5j.
        re -= im2;
        im += re2;
    }
    return ql_obj_new_complex(re, im);
}

static void complex_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    (void)kind;
    ql_float_t re, im;
    ql_obj_complex_get(o, &re, &im);
    // A zero real part, negative zero included, is left out along with the parentheses.
    if (re == 0) {
        ql_print_float(print, im, 'g', 0, '\0', 0, QL_FLOAT_PREC_SHORTEST);
        ql_print_str(print, "j");
        return;
    }
    ql_print_str(print, "(");
    ql_print_float(print, re, 'g', 0, '\0', 0, QL_FLOAT_PREC_SHORTEST);
    // The forced plus sign separates the two parts when im is positive; a negative im brings its
    // own sign.
    ql_print_float(print, im, 'g', QL_PRINT_FLAG_PLUS_SIGN, '\0', 0, QL_FLOAT_PREC_SHORTEST);
    ql_print_str(print, "j)");
}

static ql_obj_t complex_unary_op(ql_unary_op_t op, ql_obj_t o) {
    ql_float_t re, im;
    ql_obj_complex_get(o, &re, &im);
    switch (op) {
        case QL_UNARY_OP_POSITIVE:
            return o;
        case QL_UNARY_OP_NEGATIVE:
            return ql_obj_new_complex(-re, -im);
        case QL_UNARY_OP_ABS:
            // The modulus is a float, not a complex number: abs(3+4j) is 5.
            return ql_obj_new_float(sqrtf(re * re + im * im));
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(re != 0 || im != 0);
        case QL_UNARY_OP_HASH:
            return ql_obj_new_small_int(ql_float_hash(re) ^ ql_float_hash(im));
        default:
            return QL_OBJ_VOID;
    }
}

// Reflected operators arrive with the complex number as lhs.
static ql_obj_t complex_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // The subtraction below maps a reflected operator to its plain one, which works only while
    // both groups of the enum list the operators in the same order. For 5 - (1+2j), lhs is 1+2j
    // and rhs is 5; rhs is unpacked as the left operand, giving 4-2j.
    if (op >= QL_BINARY_OP_REVERSE_OR && op <= QL_BINARY_OP_REVERSE_POWER) {
        ql_float_t re, im;
        if (!ql_obj_get_complex_maybe(rhs, &re, &im)) {
            return QL_OBJ_VOID;
        }
        return ql_obj_complex_binary_op((ql_binary_op_t)(op - (QL_BINARY_OP_REVERSE_OR - QL_BINARY_OP_OR)), re, im,
                                        lhs);
    }
    ql_float_t re, im;
    ql_obj_complex_get(lhs, &re, &im);
    return ql_obj_complex_binary_op(op, re, im, rhs);
}

// A name other than real or imag leaves dest untouched.
static void complex_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_VOID) {
        return; // read-only
    }
    ql_float_t re, im;
    ql_obj_complex_get(self, &re, &im);
    if (attr == QL_QSTR_real) {
        dest[0] = ql_obj_new_float(re);
    } else if (attr == QL_QSTR_imag) {
        dest[0] = ql_obj_new_float(im);
    }
}

// A complex number with a NaN part must compare unequal even to itself, so equality is marked as
// irreflexive.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_complex, QL_QSTR_complex, QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_OTHER_TYPES,
                         make_new, complex_make_new, print, complex_print, unary_op, complex_unary_op, binary_op,
                         complex_binary_op, attr, complex_attr);
