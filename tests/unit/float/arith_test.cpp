// Float and complex arithmetic with Python's rules.
#include <cmath>
#include <string>

#include "float_fixture.h"
#include "py/objcomplex.h"
#include "py/objfloat.h"

using float_test::print_obj;
using float_test::raised;

static ql_obj_t F(float f) {
    return ql_obj_new_float(f);
}
static ql_obj_t I(ql_int_t i) {
    return ql_obj_new_small_int(i);
}
// lhs op rhs through the float type's slot, printed ("" for unsupported).
static std::string op(ql_binary_op_t o, ql_obj_t lhs, ql_obj_t rhs) {
    ql_obj_t r = QL_OBJ_VOID;
    // The call bypasses the general dispatch, so the right operand's type gets no turn and an
    // unsupported pair comes back as QL_OBJ_VOID. The lhs must therefore be of a type that has a
    // binary_op slot.
    std::string exc = raised([&] { return QL_OBJ_TYPE_GET_SLOT(ql_obj_get_type(lhs), binary_op)(o, lhs, rhs); }, &r);
    if (!exc.empty()) {
        return exc;
    }
    return r == QL_OBJ_VOID ? "" : print_obj(r);
}

// The quotient is rounded toward minus infinity and the remainder takes the divisor's sign. For
// 7.5 and -2 the quotient -3.75 becomes -4, leaving 7.5 - 8 = -0.5. Zero results keep a sign too,
// hence the -0.0 entries, and -1 modulo infinity is infinity because the quotient is -1, not 0.
TEST_F(FloatTest, DivisionAndModuloSigns) {
    static const struct {
        float x, y;
        const char *floor_div, *mod;
    } cases[] = {
        {7.5f, 2, "3.0", "1.5"},      {7.5f, -2, "-4.0", "-0.5"},  {-7.5f, 2, "-4.0", "0.5"},
        {-7.5f, -2, "3.0", "-1.5"},   {-0.0f, 5, "-0.0", "0.0"},   {0.0f, -5, "-0.0", "-0.0"},
        {6, 3, "2.0", "0.0"},         {-6, 3, "-2.0", "0.0"},      {6, -3, "-2.0", "-0.0"},
        {1, INFINITY, "0.0", "1.0"},  {-1, INFINITY, "-1.0", "inf"}, {1e6f, 7, "142857.0", "1.0"},
        {0.3f, 0.1f, "2.0", "0.09999998"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(op(QL_BINARY_OP_FLOOR_DIVIDE, F(c.x), F(c.y)), c.floor_div) << c.x << " // " << c.y;
        EXPECT_EQ(op(QL_BINARY_OP_MODULO, F(c.x), F(c.y)), c.mod) << c.x << " % " << c.y;
        // Divmod must give the same pair as the two separate operations, signs of zero included.
        EXPECT_EQ(op(QL_BINARY_OP_DIVMOD, F(c.x), F(c.y)), std::string("(") + c.floor_div + ", " + c.mod + ")");
    }
    EXPECT_EQ(op(QL_BINARY_OP_FLOOR_DIVIDE, F(7.5f), I(2)), "3.0");
    // The in-place form has to give the same result as the plain one.
    EXPECT_EQ(op(QL_BINARY_OP_INPLACE_MODULO, F(7.5f), I(-2)), "-0.5");
}

TEST_F(FloatTest, ZeroDivisors) {
    for (ql_binary_op_t o : {QL_BINARY_OP_TRUE_DIVIDE, QL_BINARY_OP_FLOOR_DIVIDE, QL_BINARY_OP_MODULO,
                             QL_BINARY_OP_DIVMOD}) {
        // Negative zero, integer 0 and False all count as a zero divisor, and the four operations
        // share one message.
        EXPECT_EQ(op(o, F(1), F(0)), "ZeroDivisionError: division by zero");
        EXPECT_EQ(op(o, F(1), F(-0.0f)), "ZeroDivisionError: division by zero");
        EXPECT_EQ(op(o, F(1), I(0)), "ZeroDivisionError: division by zero");
        EXPECT_EQ(op(o, F(1), QL_CONST_FALSE), "ZeroDivisionError: division by zero");
    }
    EXPECT_EQ(op(QL_BINARY_OP_TRUE_DIVIDE, F(1), F(4)), "0.25");
}

TEST_F(FloatTest, Powers) {
    // Zero to a finite negative power raises, but the exponent minus infinity below gives inf
    // without an exception.
    EXPECT_EQ(op(QL_BINARY_OP_POWER, F(0), F(-1)), "ZeroDivisionError: division by zero");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, F(0), I(-2)), "ZeroDivisionError: division by zero");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, F(0), F(-INFINITY)), "inf");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, F(0), F(0)), "1.0");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, F(2), I(10)), "1024.0");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, F(-2), F(3)), "-8.0");
    // An infinite or NaN exponent keeps a negative base within floats; it must not be taken for a
    // fractional one and sent to the complex path.
    EXPECT_EQ(op(QL_BINARY_OP_POWER, F(-8), F(INFINITY)), "inf");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, F(-8), F(NAN)), "nan");
    // A negative base with a fractional exponent: the principal complex root.
    ql_obj_t r = ql_binary_op(QL_BINARY_OP_POWER, F(-8), F(1.0f / 3));
    // The type is checked before the parts are read. The root of -8 has magnitude 2 and angle 60
    // degrees, so its parts are 2 * 0.5 = 1 and 2 * 0.8660254 = 1.7320508, compared with a
    // tolerance since 1/3 is rounded.
    ASSERT_TRUE(ql_obj_is_exact_type(r, &ql_type_complex));
    float re, im;
    ql_obj_complex_get(r, &re, &im);
    EXPECT_NEAR(re, 1.0f, 1e-5f);
    EXPECT_NEAR(im, 1.7320508f, 1e-5f);
}

TEST_F(FloatTest, ComparisonsWithIntsAreExact) {
    // 2^24 + 1 rounds to 2^24 as a float, yet the values differ.
    ql_obj_t big = F(16777216.0f);
    EXPECT_EQ(op(QL_BINARY_OP_EQUAL, big, I(16777217)), "False");
    EXPECT_EQ(op(QL_BINARY_OP_LESS, big, I(16777217)), "True");
    EXPECT_EQ(op(QL_BINARY_OP_MORE_EQUAL, big, I(16777217)), "False");
    EXPECT_EQ(op(QL_BINARY_OP_EQUAL, big, I(16777216)), "True");
    // The same gap on the negative side: rounding the int to -16777216 would make the two equal
    // and the answer True.
    EXPECT_EQ(op(QL_BINARY_OP_LESS_EQUAL, F(-16777216.0f), I(-16777217)), "False");
    EXPECT_EQ(op(QL_BINARY_OP_MORE, F(1.5f), I(1)), "True");
    EXPECT_EQ(op(QL_BINARY_OP_EQUAL, F(1.0f), QL_CONST_TRUE), "True");
    // NaN is unordered: every comparison is false.
    for (ql_binary_op_t o : {QL_BINARY_OP_LESS, QL_BINARY_OP_MORE, QL_BINARY_OP_EQUAL, QL_BINARY_OP_LESS_EQUAL,
                             QL_BINARY_OP_MORE_EQUAL}) {
        EXPECT_EQ(op(o, F(NAN), I(0)), "False");
        // NaN differs even from itself, so a shortcut for equal operands would fail here.
        EXPECT_EQ(op(o, F(NAN), F(NAN)), "False");
        EXPECT_EQ(op(o, F(1), F(NAN)), "False");
    }
    // Infinity has no integer value to compare with, so it must be ordered by its sign, below even
    // the smallest small int.
    EXPECT_EQ(op(QL_BINARY_OP_LESS, F(-INFINITY), I(QL_SMALL_INT_MIN)), "True");
}

TEST_F(FloatTest, MixedOperandsAndReflection) {
    EXPECT_EQ(op(QL_BINARY_OP_ADD, F(0.5f), I(2)), "2.5");
    EXPECT_EQ(op(QL_BINARY_OP_SUBTRACT, F(0.5f), QL_CONST_TRUE), "-0.5");
    // In the reversed operations the lhs passed to the slot is the right-hand operand of the
    // expression.
    EXPECT_EQ(op(QL_BINARY_OP_REVERSE_SUBTRACT, F(0.5f), I(2)), "1.5");     // 2 - 0.5
    EXPECT_EQ(op(QL_BINARY_OP_REVERSE_TRUE_DIVIDE, F(4), I(1)), "0.25");    // 1 / 4.0
    EXPECT_EQ(op(QL_BINARY_OP_REVERSE_POWER, F(0.5f), I(4)), "2.0");        // 4 ** 0.5
    EXPECT_EQ(op(QL_BINARY_OP_ADD, F(1), QL_CONST_NONE), "");               // not ours
    EXPECT_EQ(op(QL_BINARY_OP_LSHIFT, F(1), I(1)), "");
    // A complex right operand widens the result to complex, although the call enters through the
    // float slot.
    EXPECT_EQ(op(QL_BINARY_OP_MULTIPLY, F(2), ql_obj_new_complex(1, 1)), "(2+2j)");
}

TEST_F(FloatTest, UnaryAndHash) {
    EXPECT_EQ(print_obj(ql_unary_op(QL_UNARY_OP_NEGATIVE, F(1.5f))), "-1.5");
    // Negation flips the sign bit; computing 0 - x would give 0.0 here.
    EXPECT_EQ(print_obj(ql_unary_op(QL_UNARY_OP_NEGATIVE, F(0))), "-0.0");
    EXPECT_EQ(print_obj(ql_unary_op(QL_UNARY_OP_ABS, F(-INFINITY))), "inf");
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, F(-0.0f)), QL_CONST_FALSE);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, F(NAN)), QL_CONST_TRUE);
    // A whole float hashes like the equal int, as equal dictionary keys must. The next line shows
    // that other values are cut toward zero: -3.75 gives -3, not -4.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, F(2.0f)), I(2));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, F(-3.75f)), I(-3));
    // Values a machine word cannot hold still hash (to small ints).
    for (float f : {1e30f, -1e30f, INFINITY, NAN}) {
        // Just the kind of the result is checked; the hash values for these inputs are left open.
        EXPECT_TRUE(ql_obj_is_small_int(ql_unary_op(QL_UNARY_OP_HASH, F(f)))) << f;
    }
}

TEST_F(FloatTest, Constructor) {
    const ql_obj_type_t *t = &ql_type_float;
    auto make = [&](std::initializer_list<ql_obj_t> args) {
        // Calls the constructor slot with positional arguments and no keywords; the list's array
        // stays alive until the call returns.
        return QL_OBJ_TYPE_GET_SLOT(t, make_new)(t, args.size(), 0, args.begin());
    };
    EXPECT_EQ(print_obj(make({})), "0.0");
    EXPECT_EQ(print_obj(make({I(3)})), "3.0");
    EXPECT_EQ(print_obj(make({QL_CONST_TRUE})), "1.0");
    EXPECT_EQ(print_obj(make({F(2.5f)})), "2.5");
    // Surrounding spaces and letter case are ignored when text is parsed.
    EXPECT_EQ(print_obj(make({ql_obj_new_qstr(qstr_from_str("  -Infinity "))})), "-inf");
    EXPECT_EQ(print_obj(make({ql_obj_new_qstr(qstr_from_str("1e-3"))})), "0.001");
    // An exponent marker without digits is an error, not a 1 with the rest ignored.
    EXPECT_EQ(raised([&] { return make({ql_obj_new_qstr(qstr_from_str("1e"))}); }),
              "ValueError: invalid syntax for number");
    EXPECT_EQ(raised([&] { return make({QL_CONST_NONE}); }), "TypeError: can't convert NoneType to float");
}

TEST_F(FloatTest, ComplexArithmetic) {
    ql_obj_t a = ql_obj_new_complex(1, 2);
    ql_obj_t b = ql_obj_new_complex(3, -4);
    EXPECT_EQ(op(QL_BINARY_OP_ADD, a, b), "(4-2j)");
    EXPECT_EQ(op(QL_BINARY_OP_SUBTRACT, a, b), "(-2+6j)");
    // (1+2j)(3-4j) = 3 - 4j + 6j + 8, since -8 times j squared is +8.
    EXPECT_EQ(op(QL_BINARY_OP_MULTIPLY, a, b), "(11+2j)");
    // Multiplying by the conjugate 3+4j gives (-5+10j) / 25.
    EXPECT_EQ(op(QL_BINARY_OP_TRUE_DIVIDE, a, b), "(-0.2+0.4j)");
    EXPECT_EQ(op(QL_BINARY_OP_TRUE_DIVIDE, a, F(2)), "(0.5+1j)");
    EXPECT_EQ(op(QL_BINARY_OP_TRUE_DIVIDE, a, ql_obj_new_complex(0, 2)), "(1-0.5j)");
    EXPECT_EQ(op(QL_BINARY_OP_TRUE_DIVIDE, a, I(0)), "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(op(QL_BINARY_OP_FLOOR_DIVIDE, a, I(1)), "TypeError: can't truncate-divide a complex number");
    EXPECT_EQ(op(QL_BINARY_OP_MODULO, a, I(1)), "TypeError: can't truncate-divide a complex number");
    EXPECT_EQ(op(QL_BINARY_OP_EQUAL, ql_obj_new_complex(2, 0), F(2)), "True");
    EXPECT_EQ(op(QL_BINARY_OP_EQUAL, a, a), "True");
    // Ordering is reported as unsupported, whereas floor division and modulo above raise an error
    // of their own.
    EXPECT_EQ(op(QL_BINARY_OP_LESS, a, b), "");
    EXPECT_EQ(op(QL_BINARY_OP_REVERSE_SUBTRACT, a, I(1)), "-2j");     // 1 - (1+2j)
    // The exact answer is -1. The small imaginary part is the sine of pi rounded to a float, as a
    // power taken through magnitude and angle gives.
    EXPECT_EQ(op(QL_BINARY_OP_POWER, ql_obj_new_complex(0, 1), I(2)), "(-1-8.742278e-08j)");
    // A zero base has its own rules: exponent 0 gives 1, a positive real one gives 0, and a
    // negative or complex one raises.
    EXPECT_EQ(op(QL_BINARY_OP_POWER, ql_obj_new_complex(0, 0), I(0)), "(1+0j)");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, ql_obj_new_complex(0, 0), F(2)), "0j");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, ql_obj_new_complex(0, 0), F(-1)), "ZeroDivisionError: 0.0 to a complex power");
    EXPECT_EQ(op(QL_BINARY_OP_POWER, ql_obj_new_complex(0, 0), a), "ZeroDivisionError: 0.0 to a complex power");
    EXPECT_EQ(print_obj(ql_unary_op(QL_UNARY_OP_ABS, b)), "5.0");
    EXPECT_EQ(print_obj(ql_unary_op(QL_UNARY_OP_NEGATIVE, a)), "(-1-2j)");
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, ql_obj_new_complex(0, -0.0f)), QL_CONST_FALSE);
    // The hash combines both parts after cutting them to ints: 3.5 becomes 3, and 3 ^ 5 is 6.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, ql_obj_new_complex(3.5f, 5)), I(3 ^ 5));
}

TEST_F(FloatTest, ComplexPrintAndConstruct) {
    EXPECT_EQ(print_obj(ql_obj_new_complex(1, 2)), "(1+2j)");
    EXPECT_EQ(print_obj(ql_obj_new_complex(0, 2)), "2j");
    // A real part of zero, negative zero included, is left out together with the parentheses.
    EXPECT_EQ(print_obj(ql_obj_new_complex(-0.0f, -2)), "-2j");
    EXPECT_EQ(print_obj(ql_obj_new_complex(0.1f, -0.1f)), "(0.1-0.1j)");
    // NaN still needs an explicit plus sign, or the two parts would run together.
    EXPECT_EQ(print_obj(ql_obj_new_complex(1, NAN)), "(1+nanj)");
    EXPECT_EQ(print_obj(ql_obj_new_complex(-INFINITY, INFINITY)), "(-inf+infj)");

    const ql_obj_type_t *t = &ql_type_complex;
    auto make = [&](std::initializer_list<ql_obj_t> args) {
        return print_obj(QL_OBJ_TYPE_GET_SLOT(t, make_new)(t, args.size(), 0, args.begin()));
    };
    EXPECT_EQ(make({}), "0j");
    EXPECT_EQ(make({I(1), I(2)}), "(1+2j)");
    EXPECT_EQ(make({F(1.5f)}), "(1.5+0j)");
    ql_obj_t z = ql_obj_new_complex(1, 2);
    EXPECT_EQ(make({z, z}), "(-1+3j)"); // (1+2j) + (1+2j) * 1j
    EXPECT_EQ(make({ql_obj_new_qstr(qstr_from_str(" 1.5-2j "))}), "(1.5-2j)");
    // This make returns printed text, while raised is given callables that return an object, so
    // the length is wrapped in an int; the exception comes before that value matters.
    EXPECT_EQ(raised([&] { return ql_obj_new_small_int(make({QL_CONST_NONE}).size()); }),
              "TypeError: can't convert NoneType to complex");

    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    QL_OBJ_TYPE_GET_SLOT(t, attr)(z, QL_QSTR_imag, dest);
    // Compares the objects directly, so it relies on two floats made separately from the same
    // value being equal objects.
    EXPECT_EQ(dest[0], F(2));
    // Cleared so that the check below cannot pass on the value left by the first lookup.
    dest[0] = QL_OBJ_VOID;
    QL_OBJ_TYPE_GET_SLOT(t, attr)(z, QL_QSTR_real, dest);
    EXPECT_EQ(dest[0], F(1));
}
