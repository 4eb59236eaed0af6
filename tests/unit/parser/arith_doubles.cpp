// Stand-ins for the number types the constant folder calls: literal
// parsing and the operators on ints (small and big, here 64-bit records)
// and single-precision floats, with the errors that must stop a fold; and
// the tuple constructor.  (The real number types would bring the whole
// runtime with them.)
// Weak, and linked before the object model's simpler stand-ins, so that
// these win over those and the real ones over both.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../obj/obj_fixture.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/runtime_raise.h"

// Literals enter through the two parse functions, which turn text into number objects, and the
// operator functions then combine those objects. Ints are worked on as int64_t whether they came
// as small ints or as records, and int results go back through one function that picks the form.
// Mixed operands are worked on as floats. Whatever cannot be computed leaves by a raise, never by
// a special return value. WEAK lets a strong definition of the same function win at link time.
#define WEAK __attribute__((weak))

// Picks the one form a value may have: 1073741823 is still a small int, 1073741824 becomes a
// record.
static ql_obj_t new_int64(int64_t v) {
    return v >= QL_SMALL_INT_MIN && v <= QL_SMALL_INT_MAX ? ql_obj_new_small_int((ql_int_t)v) : obj_test::new_bigint(v);
}

// Accepts both forms of an int. A bool has its own type and is refused, so True + 1 ends in a
// TypeError.
static bool is_int(ql_obj_t o) { return ql_obj_is_small_int(o) || ql_obj_is_exact_type(o, &ql_type_int); }

// The caller must have checked that o is an int or a float. Ints above 24 bits may be rounded
// here.
static ql_float_t as_float(ql_obj_t o) {
    return ql_obj_is_float(o) ? ql_obj_float_get(o) : (ql_float_t)obj_test::bigint_value(o);
}

QL_NORETURN static void overflow() {
    ql_raise_msg_str(&ql_type_OverflowError, "stand-in integers are 64-bit");
}

static ql_obj_t new_complex(ql_float_t real, ql_float_t imag) {
    obj_test::complex_t *c = m_new_obj(obj_test::complex_t);
    c->base.type = &ql_type_complex;
    c->real = real;
    c->imag = imag;
    return QL_OBJ_FROM_PTR(c);
}

WEAK ql_obj_t ql_parse_num_integer(const char *str, size_t len, int base, ql_lexer_t *lex) {
    (void)base;
    (void)lex;
    // The text is given by pointer and length, while strtoll needs a terminator, hence the copy.
    std::string text(str, len);
    int radix = 10;
    size_t skip = 0;
    // The prefix alone sets the radix: "0x10" skips two characters and reads "10" in base 16. A
    // lone "0" is too short for a prefix and stays decimal.
    if (text.size() > 1 && text[0] == '0' && strchr("xXoObB", text[1])) {
        radix = strchr("xX", text[1]) ? 16 : strchr("oO", text[1]) ? 8 : 2;
        skip = 2;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for a new one.
    errno = 0;
    long long v = strtoll(text.c_str() + skip, nullptr, radix);
    if (errno == ERANGE) {
        overflow();
    }
    return new_int64(v);
}

WEAK ql_obj_t ql_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                                   ql_lexer_t *lex) {
    (void)allow_imag;
    (void)force_complex;
    (void)lex;
    std::string text(str, len);
    // strtof stops at a trailing j, so "2j" gives 2, which becomes the imaginary part. The text
    // must not be empty, as its last character is read next.
    ql_float_t f = strtof(text.c_str(), nullptr);
    if (text.back() == 'j' || text.back() == 'J') {
        return new_complex(0, f);
    }
    return ql_obj_new_float(f);
}

static ql_obj_t int_binary_op(ql_binary_op_t op, int64_t a, int64_t b) {
    int64_t r;
    switch (op) {
        case QL_BINARY_OP_OR:
            return new_int64(a | b);
        case QL_BINARY_OP_XOR:
            return new_int64(a ^ b);
        case QL_BINARY_OP_AND:
            return new_int64(a & b);
        case QL_BINARY_OP_LSHIFT:
        case QL_BINARY_OP_RSHIFT:
            if (b < 0) {
                ql_raise_msg_str(&ql_type_ValueError, "negative shift count");
            }
            if (op == QL_BINARY_OP_RSHIFT) {
                // C++ does not define a shift by 64 or more. With the count held at 63, -1 >> 100
                // is still -1 and a positive value becomes 0.
                return new_int64(a >> (b > 63 ? 63 : b));
            }
            // Counts above 62 are refused first, even for zero, so the trial shift is defined.
            // Shifting back shows lost bits: 3 << 62 comes back as -1, not 3.
            if (b > 62 || (a << b) >> b != a) {
                overflow();
            }
            return new_int64(a << b);
        case QL_BINARY_OP_ADD:
            if (__builtin_add_overflow(a, b, &r)) {
                overflow();
            }
            return new_int64(r);
        case QL_BINARY_OP_SUBTRACT:
            if (__builtin_sub_overflow(a, b, &r)) {
                overflow();
            }
            return new_int64(r);
        case QL_BINARY_OP_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                overflow();
            }
            return new_int64(r);
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_MODULO: {
            if (b == 0) {
                ql_raise_ZeroDivisionError();
            }
            // C++ division truncates towards zero, while Python floors. For -7 and 3 it gives q =
            // -2, m = -1; the signs of m and b differ, so the step below makes them -3 and 2.
            int64_t q = a / b;
            int64_t m = a % b;
            if (m != 0 && (m < 0) != (b < 0)) {
                q--;
                m += b;
            }
            return new_int64(op == QL_BINARY_OP_MODULO ? m : q);
        }
        case QL_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                ql_raise_ZeroDivisionError();
            }
            return ql_obj_new_float((ql_float_t)a / (ql_float_t)b);
        case QL_BINARY_OP_POWER:
            // A negative exponent gives a float even for ints: 2 ** -1 is 0.5.
            if (b < 0) {
                return ql_obj_new_float(powf((ql_float_t)a, (ql_float_t)b));
            }
            // Starting from 1 makes any base to the power 0 give 1. The loop runs b times unless
            // it overflows, which for base 2 happens at the 63rd multiplication.
            r = 1;
            for (int64_t i = 0; i < b; i++) {
                if (__builtin_mul_overflow(r, a, &r)) {
                    overflow();
                }
            }
            return new_int64(r);
        // Operators without a case end here, such as the matrix product in 2 @ 3.
        default:
            ql_raise_msg_str(&ql_type_TypeError, "unsupported types");
    }
}

// Floor division, modulo and the bit operators have no case for floats and raise a TypeError.
static ql_obj_t float_binary_op(ql_binary_op_t op, ql_float_t a, ql_float_t b) {
    switch (op) {
        case QL_BINARY_OP_ADD:
            return ql_obj_new_float(a + b);
        case QL_BINARY_OP_SUBTRACT:
            return ql_obj_new_float(a - b);
        case QL_BINARY_OP_MULTIPLY:
            return ql_obj_new_float(a * b);
        case QL_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                ql_raise_ZeroDivisionError();
            }
            return ql_obj_new_float(a / b);
        case QL_BINARY_OP_POWER:
            if (a < 0 && b != floorf(b)) {
                // A negative base to a fractional power is complex.
                ql_float_t m = powf(-a, b);
                // The result has size (-a) ** b and angle b * pi. For (-8.0) ** 0.5 the angle is a
                // quarter turn, so the real part is about 0 and the imaginary part about 2.83.
                return new_complex(m * cosf(b * (ql_float_t)M_PI), m * sinf(b * (ql_float_t)M_PI));
            }
            return ql_obj_new_float(powf(a, b));
        default:
            ql_raise_msg_str(&ql_type_TypeError, "unsupported types");
    }
}

WEAK ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Relies on the order of the operator enum. It comes before the type checks, so these
    // operators also take operands that are not numbers.
    if (op <= QL_BINARY_OP_NOT_EQUAL) {
        return ql_obj_equal_not_equal(op, lhs, rhs);
    }
    // Must come before the float case, which accepts two ints as well: 7 // 2 would raise there,
    // and large products would be rounded.
    if (is_int(lhs) && is_int(rhs)) {
        return int_binary_op(op, obj_test::bigint_value(lhs), obj_test::bigint_value(rhs));
    }
    if ((is_int(lhs) || ql_obj_is_float(lhs)) && (is_int(rhs) || ql_obj_is_float(rhs))) {
        return float_binary_op(op, as_float(lhs), as_float(rhs));
    }
    ql_raise_msg_str(&ql_type_TypeError, "unsupported types");
}

WEAK ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t o) {
    if (ql_obj_is_float(o)) {
        ql_float_t f = ql_obj_float_get(o);
        switch (op) {
            case QL_UNARY_OP_POSITIVE:
                return o;
            case QL_UNARY_OP_NEGATIVE:
                // A true negation, not 0 - f, which would turn 0.0 into 0.0 instead of -0.0.
                return ql_obj_new_float(-f);
            case QL_UNARY_OP_BOOL:
                return ql_obj_new_bool(f != 0);
            default:
                ql_raise_msg_str(&ql_type_TypeError, "bad operand type");
        }
    }
    // What is not a float is taken to be an int from here on.
    int64_t v = obj_test::bigint_value(o);
    switch (op) {
        case QL_UNARY_OP_POSITIVE:
            return o;
        case QL_UNARY_OP_NEGATIVE:
            // The form can change with the sign: 1073741824 is a record, its negative a small int.
            return new_int64(-v);
        case QL_UNARY_OP_INVERT:
            return new_int64(~v);
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(v != 0);
        default:
            return o;
    }
}

WEAK ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    ql_obj_tuple_t *t = m_new_obj_var(ql_obj_tuple_t, ql_obj_t, n);
    t->base.type = &ql_type_tuple;
    t->len = n;
    // The items are copied, so the caller may reuse its array afterwards.
    memcpy(t->items, items, n * sizeof(ql_obj_t));
    return QL_OBJ_FROM_PTR(t);
}

// Traceback entries as the exception record keeps them: word triples.
WEAK void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block) {
    ql_obj_exception_t *e = ql_obj_exception_get_native(exc);
    ql_obj_traceback_t *tb = m_new_obj(ql_obj_traceback_t);
    tb->base.type = &ql_type_traceback;
    tb->alloc = 3;
    tb->len = 3;
    tb->data = m_new(size_t, 3);
    tb->data[0] = file;
    tb->data[1] = line;
    tb->data[2] = block;
    // Replaces an earlier traceback, so the record holds just the latest triple.
    e->traceback = tb;
}
