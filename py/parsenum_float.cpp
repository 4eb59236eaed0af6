// Decimal parsing with correct rounding.  The significant digits (up to
// 120 of them: a halfway point between two floats never has more than 114,
// so later digits only tell whether the value lies above one) are gathered
// into an exact integer; a first estimate in double precision is then
// checked against the halfway points of its float neighbours by exact
// integer comparison, so the result is the nearest float in every case,
// subnormals and the edge of overflow included.
#include "py/parsenum_float.h"

#include <math.h>
#include <string.h>

#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/runtime_raise.h"

// ---- exact comparison ------------------------------------------------------------

// Unsigned integers, least significant limb first.  Compared values lie
// near the float range, so neither side of a comparison exceeds 2^420; the
// operations still never write past the limbs.
static constexpr size_t BIG_LIMBS = 16;
struct bignum_t {
    uint32_t limb[BIG_LIMBS];
    size_t len;
};

static void big_set(bignum_t *b, uint64_t v) {
    b->limb[0] = (uint32_t)v;
    b->limb[1] = (uint32_t)(v >> 32);
    b->len = b->limb[1] ? 2 : b->limb[0] ? 1 : 0;
}

// b = b * m + add
static void big_mul_add(bignum_t *b, uint32_t m, uint32_t add) {
    uint64_t carry = add;
    for (size_t i = 0; i < b->len; i++) {
        carry += (uint64_t)b->limb[i] * m;
        b->limb[i] = (uint32_t)carry;
        carry >>= 32;
    }
    if (carry && b->len < BIG_LIMBS) {
        b->limb[b->len++] = (uint32_t)carry;
    }
}

static void big_mul_pow5(bignum_t *b, int n) {
    static constexpr uint32_t POW5_13 = 1220703125; // the largest power of 5 in 32 bits
    for (; n >= 13; n -= 13) {
        big_mul_add(b, POW5_13, 0);
    }
    uint32_t rest = 1;
    for (; n > 0; n--) {
        rest *= 5;
    }
    big_mul_add(b, rest, 0);
}

static void big_shl(bignum_t *b, int n) {
    size_t words = (size_t)n / 32;
    unsigned bits = (unsigned)n % 32;
    if (b->len == 0 || b->len + words >= BIG_LIMBS) {
        return;
    }
    b->limb[b->len] = 0;
    for (size_t i = b->len + 1; i-- > 0;) {
        uint32_t hi = b->limb[i] << bits;
        uint32_t lo = (bits && i > 0) ? b->limb[i - 1] >> (32 - bits) : 0;
        b->limb[i + words] = hi | lo;
    }
    memset(b->limb, 0, words * sizeof(uint32_t));
    b->len += words + 1;
    while (b->len > 0 && b->limb[b->len - 1] == 0) {
        b->len--;
    }
}

static int big_cmp(const bignum_t *a, const bignum_t *b) {
    if (a->len != b->len) {
        return a->len < b->len ? -1 : 1;
    }
    for (size_t i = a->len; i-- > 0;) {
        if (a->limb[i] != b->limb[i]) {
            return a->limb[i] < b->limb[i] ? -1 : 1;
        }
    }
    return 0;
}

// digits * 5^e10 * 2^e10 against mant * 2^exp2: the powers of 5 go to the
// side where they are positive, the powers of 2 to the side that needs them.
static int big_compare_decimal(const bignum_t *digits, int exp10, uint32_t mant, int exp2) {
    bignum_t lhs = *digits;
    bignum_t rhs;
    big_set(&rhs, mant);
    if (exp10 >= 0) {
        big_mul_pow5(&lhs, exp10);
    } else {
        big_mul_pow5(&rhs, -exp10);
    }
    int twos = exp10 - exp2;
    if (twos >= 0) {
        big_shl(&lhs, twos);
    } else {
        big_shl(&rhs, -twos);
    }
    return big_cmp(&lhs, &rhs);
}

int ql_decimal_compare(uint64_t digits, int exp10, uint32_t mant, int exp2) {
    bignum_t d;
    big_set(&d, digits);
    return big_compare_decimal(&d, exp10, mant, exp2);
}

// ---- rounding to the nearest float -------------------------------------------------

static constexpr uint32_t FLOAT_INF_BITS = 0x7F800000;

// The positive float with bit pattern u as mant * 2^exp2 (+inf reads as 2^128).
static void float_parts(uint32_t u, uint32_t *mant, int *exp2) {
    uint32_t biased = u >> 23;
    uint32_t frac = u & 0x7FFFFF;
    *mant = biased ? frac | 0x800000 : frac;
    *exp2 = biased ? (int)biased - 150 : -149;
}

static int compare_with_sticky(const bignum_t *digits, bool inexact, int exp10, uint32_t mant, int exp2) {
    int c = big_compare_decimal(digits, exp10, mant, exp2);
    return c == 0 && inexact ? 1 : c;
}

// 10^0 ... 10^22 are exact in double precision.
static double pow10_double(int n) {
    static constexpr double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double p = 1;
    for (; n > 22; n -= 22) {
        p *= table[22];
    }
    return p * table[n];
}

// The nearest float to (digits, n_digits of them, + a little when inexact)
// * 10^exp10.
static ql_float_t round_to_float(const bignum_t *digits, int n_digits, bool inexact, int exp10) {
    if (digits->len == 0) {
        return 0.0f;
    }
    // Below 10^-46 everything rounds to zero, from 10^39 on to infinity.
    if (n_digits + exp10 <= -46) {
        return 0.0f;
    }
    if (n_digits + exp10 > 39) {
        return INFINITY;
    }
    double estimate = 0;
    for (size_t i = digits->len; i-- > 0;) {
        estimate = estimate * 4294967296.0 + digits->limb[i];
    }
    // Small exact operands: one float operation rounds correctly.
    if (!inexact && estimate < (1 << 24) && exp10 >= -10 && exp10 <= 10) {
        float scale = (float)pow10_double(exp10 < 0 ? -exp10 : exp10);
        return exp10 < 0 ? (float)estimate / scale : (float)estimate * scale;
    }
    estimate = exp10 < 0 ? estimate / pow10_double(-exp10) : estimate * pow10_double(exp10);
    float f = (float)estimate;
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    // The estimate is within an ulp or so: step to the neighbour whose
    // rounding interval holds the value (ties go to the even mantissa).
    for (;;) {
        uint32_t mant;
        int exp2;
        float_parts(u, &mant, &exp2);
        bool odd = mant & 1;
        if (u < FLOAT_INF_BITS) {
            int c = compare_with_sticky(digits, inexact, exp10, 2 * mant + 1, exp2 - 1);
            if (c > 0 || (c == 0 && odd)) {
                u++;
                continue;
            }
        }
        if (u > 0) {
            // Just above a power of two the float below is half an ulp away.
            bool narrow_below = (u & 0x7FFFFF) == 0 && (u >> 23) > 1;
            int c = narrow_below ? compare_with_sticky(digits, inexact, exp10, 4 * mant - 1, exp2 - 2)
                                 : compare_with_sticky(digits, inexact, exp10, 2 * mant - 1, exp2 - 1);
            if (c < 0 || (c == 0 && odd)) {
                u--;
                continue;
            }
        }
        break;
    }
    memcpy(&f, &u, sizeof(f));
    return f;
}

ql_float_t ql_float_from_decimal(uint64_t digits, bool inexact, int exp10) {
    bignum_t d;
    big_set(&d, digits);
    int n_digits = 1;
    for (uint64_t rest = digits; rest >= 10; rest /= 10) {
        n_digits++;
    }
    return round_to_float(&d, n_digits, inexact, exp10);
}

// ---- text ----------------------------------------------------------------------------

static bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static bool match_word(const char *s, const char *top, const char *word) {
    for (; *word; word++, s++) {
        if (s == top || (*s | 0x20) != *word) {
            return false;
        }
    }
    return true;
}

// Reads one unsigned real number at s (not past top) into *value; returns
// the character after it, or null when no number starts there.  A number
// without digits is accepted only right before 'j' when imaginary numbers
// are allowed (a lone "j" is 1j).
static const char *parse_real(const char *s, const char *top, bool allow_imag, ql_float_t *value) {
    if (match_word(s, top, "infinity")) {
        *value = INFINITY;
        return s + 8;
    }
    if (match_word(s, top, "inf")) {
        *value = INFINITY;
        return s + 3;
    }
    if (match_word(s, top, "nan")) {
        *value = NAN;
        return s + 3;
    }
    static constexpr int MAX_SIGNIFICANT_DIGITS = 120;
    static constexpr int EXPONENT_LIMIT = 107374180;
    bignum_t digits;
    big_set(&digits, 0);
    int n_digits = 0;
    bool inexact = false;
    bool any_digit = false;
    bool in_fraction = false;
    int exp10 = 0;
    for (; s < top; s++) {
        char c = *s;
        if (c >= '0' && c <= '9') {
            any_digit = true;
            if (n_digits < MAX_SIGNIFICANT_DIGITS) {
                if (n_digits > 0 || c != '0') {
                    big_mul_add(&digits, 10, (uint32_t)(c - '0'));
                    n_digits++;
                }
                exp10 -= in_fraction;
            } else {
                inexact |= c != '0';
                exp10 += !in_fraction;
            }
        } else if (c == '.' && !in_fraction) {
            in_fraction = true;
        } else if (c != '_') {
            break;
        }
    }
    if (!any_digit) {
        if (allow_imag && s < top && (*s | 0x20) == 'j') {
            *value = 1.0f;
            return s;
        }
        return nullptr;
    }
    if (s < top && (*s | 0x20) == 'e') {
        s++;
        bool exp_neg = false;
        if (s < top && (*s == '+' || *s == '-')) {
            exp_neg = *s == '-';
            s++;
        }
        int exp = 0;
        bool any_exp_digit = false;
        for (; s < top && ((*s >= '0' && *s <= '9') || *s == '_'); s++) {
            if (*s != '_') {
                any_exp_digit = true;
                if (exp <= EXPONENT_LIMIT) {
                    exp = exp * 10 + (*s - '0');
                }
            }
        }
        if (!any_exp_digit) {
            return nullptr;
        }
        exp10 += exp_neg ? -exp : exp;
    }
    *value = round_to_float(&digits, n_digits, inexact, exp10);
    return s;
}

// A real number with an optional sign at s.
static const char *parse_signed(const char *s, const char *top, bool allow_imag, ql_float_t *value) {
    bool neg = false;
    if (s < top && (*s == '+' || *s == '-')) {
        neg = *s == '-';
        s++;
    }
    s = parse_real(s, top, allow_imag, value);
    if (neg) {
        *value = -*value;
    }
    return s;
}

static bool is_imag_mark(const char *s, const char *top) {
    return s < top && (*s | 0x20) == 'j';
}

ql_obj_t ql_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, ql_lexer_t *lex) {
    const char *top = str + len;
    const char *s = str;
    while (s < top && is_space(*s)) {
        s++;
    }
    ql_float_t real = 0;
    ql_float_t imag = 0;
    bool complex = false;
    s = parse_signed(s, top, allow_imag, &real);
    if (s != nullptr && allow_imag && is_imag_mark(s, top)) {
        imag = real;
        real = 0;
        complex = true;
        s++;
    } else if (s != nullptr && force_complex && s < top && (*s == '+' || *s == '-')) {
        s = parse_signed(s, top, true, &imag);
        complex = true;
        s = s != nullptr && is_imag_mark(s, top) ? s + 1 : nullptr;
    }
    if (s != nullptr) {
        while (s < top && is_space(*s)) {
            s++;
        }
    }
    if (s != top) {
        ql_obj_t exc = ql_obj_new_exception_msg(lex ? &ql_type_SyntaxError : &ql_type_ValueError,
                                                QL_ERROR_TEXT("invalid syntax for number"));
        ql_parse_num_raise(exc, lex);
    }
    return complex ? ql_obj_new_complex(real, imag) : ql_obj_new_float(real);
}

ql_obj_t ql_parse_num_decimal_obj(ql_obj_t text, bool allow_imag, bool force_complex) {
    size_t len;
    const char *data;
    if (ql_obj_is_qstr(text)) {
        data = (const char *)qstr_data(ql_obj_qstr_value(text), &len);
    } else {
        const ql_obj_str_t *s = (const ql_obj_str_t *)QL_OBJ_TO_PTR(text);
        data = (const char *)s->data;
        len = s->len;
    }
    return ql_parse_num_decimal(data, len, allow_imag, force_complex, nullptr);
}
