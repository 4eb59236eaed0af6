// The math module: the C library's single-precision functions over the
// interpreter's float.  Every argument is converted to a float first.
//
// Results outside a function's domain are the C library's NaN or infinity,
// but for the domain errors checked here: square roots of negatives,
// logarithms of non-positive numbers or bases, and the functions whose
// value at an infinity is undefined (sine, cosine, tangent, arc sine, arc
// cosine, and the remainder of an infinity), which raise "math domain
// error".
#include "shared-bindings/math/__init__.h"

#include <math.h>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

namespace {

QL_NORETURN void math_domain_error() { ql_raise_ValueError(QL_ERROR_TEXT("math domain error")); }

ql_float_t arg(ql_obj_t o) { return ql_obj_get_float(o); }

ql_obj_t result(ql_float_t f) { return ql_obj_new_float(f); }

// Sine, cosine, tangent and their inverses have no value at an infinity.
ql_float_t finite_or_nan(ql_float_t x) {
    if (isinf(x)) {
        math_domain_error();
    }
    return x;
}

// The functions whose whole body is one expression of x (and y).  ceil,
// floor and trunc round in single precision and give ints (big ones when
// needed); an infinity or NaN has no integer and raises.
#define MATH_FUN_1(name, expr)                                                                                 \
    ql_obj_t math_##name(ql_obj_t x_obj) {                                                                     \
        ql_float_t x = arg(x_obj);                                                                             \
        return expr;                                                                                           \
    }                                                                                                          \
    QL_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)
#define MATH_FUN_2(name, expr)                                                                                 \
    ql_obj_t math_##name(ql_obj_t x_obj, ql_obj_t y_obj) {                                                     \
        ql_float_t x = arg(x_obj);                                                                             \
        ql_float_t y = arg(y_obj);                                                                             \
        return expr;                                                                                           \
    }                                                                                                          \
    QL_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name)

MATH_FUN_1(exp, result(expf(x)));
MATH_FUN_1(cos, result(cosf(finite_or_nan(x))));
MATH_FUN_1(sin, result(sinf(finite_or_nan(x))));
MATH_FUN_1(tan, result(tanf(finite_or_nan(x))));
MATH_FUN_1(acos, result(acosf(finite_or_nan(x))));
MATH_FUN_1(asin, result(asinf(finite_or_nan(x))));
MATH_FUN_1(atan, result(atanf(x)));
MATH_FUN_1(ceil, ql_obj_new_int_from_float(ceilf(x)));
MATH_FUN_1(fabs, result(fabsf(x)));
MATH_FUN_1(floor, ql_obj_new_int_from_float(floorf(x)));
MATH_FUN_1(isfinite, ql_obj_new_bool(isfinite(x)));
MATH_FUN_1(isinf, ql_obj_new_bool(isinf(x)));
MATH_FUN_1(isnan, ql_obj_new_bool(isnan(x)));
MATH_FUN_1(trunc, ql_obj_new_int_from_float(truncf(x)));
MATH_FUN_1(radians, result(x * (ql_float_t)0.017453292));
MATH_FUN_1(degrees, result(x * (ql_float_t)57.295776));

MATH_FUN_2(pow, result(powf(x, y)));
MATH_FUN_2(atan2, result(atan2f(x, y)));
MATH_FUN_2(copysign, result(copysignf(x, y)));

ql_obj_t math_sqrt(ql_obj_t x_obj) {
    ql_float_t x = arg(x_obj);
    if (x < 0) {
        math_domain_error();
    }
    return result(sqrtf(x));
}
QL_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

// log(x) or log(x, base).
ql_obj_t math_log(size_t n_args, const ql_obj_t *args) {
    ql_float_t x = arg(args[0]);
    if (x <= 0) {
        math_domain_error();
    }
    ql_float_t l = logf(x);
    if (n_args == 1) {
        return result(l);
    }
    ql_float_t base = arg(args[1]);
    if (base <= 0 || base == 1) {
        math_domain_error();
    }
    return result(l / logf(base));
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// The remainder of an infinity is undefined (unless y is NaN, which makes
// the result NaN anyway).
ql_obj_t math_fmod(ql_obj_t x_obj, ql_obj_t y_obj) {
    ql_float_t x = arg(x_obj);
    ql_float_t y = arg(y_obj);
    if (isinf(x) && !isnan(y)) {
        math_domain_error();
    }
    return result(fmodf(x, y));
}
QL_DEFINE_CONST_FUN_OBJ_2(math_fmod_obj, math_fmod);

// (mantissa, exponent); an infinity or NaN is its own mantissa with
// exponent 0 (the C library leaves the exponent unspecified there).
ql_obj_t math_frexp(ql_obj_t x_obj) {
    ql_float_t x = arg(x_obj);
    int exponent = 0;
    ql_float_t mantissa = isfinite(x) ? frexpf(x, &exponent) : x;
    ql_obj_t items[2] = {result(mantissa), ql_obj_new_small_int(exponent)};
    return ql_obj_new_tuple(2, items);
}
QL_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// x * 2^exp.  An exponent beyond any float's range is clamped rather than
// truncated to its low bits, so it still overflows to infinity or
// underflows to zero.
ql_obj_t math_ldexp(ql_obj_t x, ql_obj_t exp_obj) {
    constexpr ql_int_t EXP_LIMIT = 100000;
    ql_int_t exponent;
    if (ql_obj_is_exact_type(exp_obj, &ql_type_int)) {
        exponent = ql_obj_int_sign(exp_obj) < 0 ? -EXP_LIMIT : EXP_LIMIT;
    } else {
        exponent = ql_obj_get_int(exp_obj);
        exponent = exponent > EXP_LIMIT ? EXP_LIMIT : exponent < -EXP_LIMIT ? -EXP_LIMIT : exponent;
    }
    return result(ldexpf(arg(x), (int)exponent));
}
QL_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// (fractional part, integral part).
ql_obj_t math_modf(ql_obj_t x) {
    ql_float_t integral;
    ql_float_t fractional = modff(arg(x), &integral);
    ql_obj_t items[2] = {result(fractional), result(integral)};
    return ql_obj_new_tuple(2, items);
}
QL_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

const ql_rom_map_elem_t math_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_math)},
    {ql_obj_new_qstr(QL_QSTR_e), ql_obj_new_float((ql_float_t)2.718281828459045)},
    {ql_obj_new_qstr(QL_QSTR_pi), ql_obj_new_float((ql_float_t)3.141592653589793)},
    {ql_obj_new_qstr(QL_QSTR_sqrt), QL_OBJ_FROM_PTR(&math_sqrt_obj)},
    {ql_obj_new_qstr(QL_QSTR_pow), QL_OBJ_FROM_PTR(&math_pow_obj)},
    {ql_obj_new_qstr(QL_QSTR_exp), QL_OBJ_FROM_PTR(&math_exp_obj)},
    {ql_obj_new_qstr(QL_QSTR_log), QL_OBJ_FROM_PTR(&math_log_obj)},
    {ql_obj_new_qstr(QL_QSTR_cos), QL_OBJ_FROM_PTR(&math_cos_obj)},
    {ql_obj_new_qstr(QL_QSTR_sin), QL_OBJ_FROM_PTR(&math_sin_obj)},
    {ql_obj_new_qstr(QL_QSTR_tan), QL_OBJ_FROM_PTR(&math_tan_obj)},
    {ql_obj_new_qstr(QL_QSTR_acos), QL_OBJ_FROM_PTR(&math_acos_obj)},
    {ql_obj_new_qstr(QL_QSTR_asin), QL_OBJ_FROM_PTR(&math_asin_obj)},
    {ql_obj_new_qstr(QL_QSTR_atan), QL_OBJ_FROM_PTR(&math_atan_obj)},
    {ql_obj_new_qstr(QL_QSTR_atan2), QL_OBJ_FROM_PTR(&math_atan2_obj)},
    {ql_obj_new_qstr(QL_QSTR_ceil), QL_OBJ_FROM_PTR(&math_ceil_obj)},
    {ql_obj_new_qstr(QL_QSTR_copysign), QL_OBJ_FROM_PTR(&math_copysign_obj)},
    {ql_obj_new_qstr(QL_QSTR_fabs), QL_OBJ_FROM_PTR(&math_fabs_obj)},
    {ql_obj_new_qstr(QL_QSTR_floor), QL_OBJ_FROM_PTR(&math_floor_obj)},
    {ql_obj_new_qstr(QL_QSTR_fmod), QL_OBJ_FROM_PTR(&math_fmod_obj)},
    {ql_obj_new_qstr(QL_QSTR_frexp), QL_OBJ_FROM_PTR(&math_frexp_obj)},
    {ql_obj_new_qstr(QL_QSTR_ldexp), QL_OBJ_FROM_PTR(&math_ldexp_obj)},
    {ql_obj_new_qstr(QL_QSTR_modf), QL_OBJ_FROM_PTR(&math_modf_obj)},
    {ql_obj_new_qstr(QL_QSTR_isfinite), QL_OBJ_FROM_PTR(&math_isfinite_obj)},
    {ql_obj_new_qstr(QL_QSTR_isinf), QL_OBJ_FROM_PTR(&math_isinf_obj)},
    {ql_obj_new_qstr(QL_QSTR_isnan), QL_OBJ_FROM_PTR(&math_isnan_obj)},
    {ql_obj_new_qstr(QL_QSTR_trunc), QL_OBJ_FROM_PTR(&math_trunc_obj)},
    {ql_obj_new_qstr(QL_QSTR_radians), QL_OBJ_FROM_PTR(&math_radians_obj)},
    {ql_obj_new_qstr(QL_QSTR_degrees), QL_OBJ_FROM_PTR(&math_degrees_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);
