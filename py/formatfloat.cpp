// Float to text.  The digits are chosen so that the text reads back as the
// same float word (the word keeps 30 bits, so the two lowest mantissa bits
// do not count): from 6 significant digits up to 9, the first count for
// which the nearest decimal below or above the value reads back is used;
// with fewer digits requested, or none reading back, the nearest decimal
// is written.  Candidates are checked by the exact decimal comparison of
// the parser, so no digit is ever off by a rounding error of the scaling.
#include "py/formatfloat.h"

#include <math.h>
#include <string.h>

#include "py/parsenum_float.h"

static constexpr int MAX_COMPUTED_DIGITS = 9;
static constexpr int FIRST_TRY_DIGITS = 6;

struct float_value_t {
    ql_float_t f; // positive and finite
    uint32_t mant;
    int exp2;
};

static float_value_t float_value(ql_float_t f) {
    float_value_t v = {f, 0, 0};
    int e;
    float m = frexpf(f, &e); // f = m * 2^e, 0.5 <= m < 1
    // 24 bits of mantissa, fewer for subnormals.
    int shift = e - 24 < -149 ? -149 : e - 24;
    v.mant = (uint32_t)ldexpf(m, e - shift);
    v.exp2 = shift;
    return v;
}

// Sign of digits * 10^exp10 - the value.
static int cmp_decimal(const float_value_t *v, uint64_t digits, int exp10) {
    return ql_decimal_compare(digits, exp10, v->mant, v->exp2);
}

// floor(log10 v) for v > 0.
static int decimal_exponent(const float_value_t *v) {
    int e2;
    frexpf(v->f, &e2);
    int e = (int)((e2 - 1) * 0.30103f);
    while (cmp_decimal(v, 1, e + 1) <= 0) {
        e++;
    }
    while (cmp_decimal(v, 1, e) > 0) {
        e--;
    }
    return e;
}

// floor(v * 10^scale) (below 2^32 for the scales used), and whether it is exact.
static uint32_t scaled_floor(const float_value_t *v, int scale, bool *exact) {
    double approx = (double)v->f;
    for (int n = scale; n > 0; n--) {
        approx *= 10;
    }
    for (int n = scale; n < 0; n++) {
        approx /= 10;
    }
    uint32_t t = (uint32_t)approx;
    while (t > 0 && cmp_decimal(v, t, -scale) > 0) {
        t--;
    }
    while (cmp_decimal(v, (uint64_t)t + 1, -scale) <= 0) {
        t++;
    }
    *exact = cmp_decimal(v, t, -scale) == 0;
    return t;
}

static bool reads_back(const float_value_t *v, uint32_t t, int scale) {
    return ql_obj_new_float(ql_float_from_decimal(t, false, -scale)) == ql_obj_new_float(v->f);
}

// Which of the two decimals lo and lo + 1 (times 10^-scale) is nearer the
// value; on a tie the one ending in 0, else the upper one.
static uint32_t nearer(const float_value_t *v, uint32_t lo, int scale) {
    float_value_t twice = *v;
    twice.exp2++;
    int c = cmp_decimal(&twice, 2 * (uint64_t)lo + 1, -scale);
    if (c != 0) {
        return c > 0 ? lo : lo + 1;
    }
    return lo % 10 == 0 ? lo : lo + 1;
}

// A chosen decimal: t * 10^-scale.
struct digits_t {
    uint32_t t;
    int scale;
};

// Digits for n significant digits starting at 10^e, n growing from
// first_n to max_n until a candidate reads back.
static digits_t choose_digits(const float_value_t *v, int e, int first_n, int max_n) {
    for (int n = first_n;; n++) {
        int scale = n - 1 - e;
        bool exact;
        uint32_t lo = scaled_floor(v, scale, &exact);
        if (exact) {
            return {lo, scale};
        }
        bool lo_ok = reads_back(v, lo, scale);
        bool hi_ok = reads_back(v, lo + 1, scale);
        if (lo_ok && hi_ok) {
            return {nearer(v, lo, scale), scale};
        }
        if (lo_ok || hi_ok) {
            return {lo_ok ? lo : lo + 1, scale};
        }
        if (n >= max_n) {
            return {nearer(v, lo, scale), scale};
        }
    }
}

// A float's decimal exponent lies within -45 ... 38: two digits.
static char *write_exponent(char *p, int e, bool upper) {
    *p++ = upper ? 'E' : 'e';
    *p++ = e < 0 ? '-' : '+';
    unsigned u = (unsigned)(e < 0 ? -e : e);
    *p++ = (char)('0' + u / 10);
    *p++ = (char)('0' + u % 10);
    return p;
}

// Digit i of the decimal text (0 first); zeros past the computed ones.
static char digit_at(const char *digits, int n, int i) {
    return i >= 0 && i < n ? digits[i] : '0';
}

int ql_format_float(ql_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    if (buf_size == 0) {
        return 0;
    }
    char text[64];
    char *p = text;
    // The limit on the text, not counting the terminating NUL.
    int room = (int)(buf_size - 1 < sizeof(text) - 1 ? buf_size - 1 : sizeof(text) - 1);
    bool upper = fmt >= 'A' && fmt <= 'Z';
    char kind = (char)(fmt | 0x20);

    if (signbit(f) && !isnan(f)) {
        *p++ = '-';
        f = -f;
    } else if (sign) {
        *p++ = sign;
    }
    room -= (int)(p - text);
    if (isnan(f) || isinf(f)) {
        memcpy(p, isnan(f) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), 3);
        p += 3;
    } else {
        bool shortest = prec == QL_FLOAT_PREC_SHORTEST;
        if (prec < 0) {
            prec = 6;
        }
        // Fixed notation in 'g' up to 10^prec (at least one digit).
        int max_exp_zeros = shortest ? 16 : prec < 1 ? 1 : prec;
        if (shortest) {
            prec = MAX_COMPUTED_DIGITS;
        }
        if (max_exp_zeros > room - 1) {
            max_exp_zeros = room - 1;
        }
        float_value_t v = float_value(f);
        int e = f == 0 ? 0 : decimal_exponent(&v);

        if (kind == 'f') {
            // Integer digits, the point and prec decimals (one spare for rounding up).
            int width = (e < 0 ? 1 : e + 1) + (prec > 0 ? prec + 1 : 0);
            if (width >= room) {
                kind = 'g';
                max_exp_zeros = prec < room - 1 ? prec : room - 1;
            }
        }
        int max_digits;
        if (kind == 'e') {
            if (prec > room - 7) {
                prec = room - 7 < 0 ? 0 : room - 7;
            }
            max_digits = prec + 1;
        } else if (kind == 'f') {
            max_digits = e + 1 + prec;
        } else {
            max_digits = prec < 1 ? 1 : prec;
            if (max_digits > room - 7) {
                max_digits = room - 7 < 1 ? 1 : room - 7;
            }
        }

        // The significant digits, first at 10^e.
        char digits[MAX_COMPUTED_DIGITS + 2];
        int n = 0;
        if (f == 0) {
            digits[n++] = '0';
        } else if (max_digits <= 0) {
            // 'f' whose last place lies above the first digit: 0 or 1 there.
            bool exact;
            uint32_t lo = scaled_floor(&v, prec, &exact);
            uint32_t t = exact ? lo : nearer(&v, lo, prec);
            e = -prec;
            digits[n++] = (char)('0' + t);
            if (t == 0) {
                e = 0;
            }
        } else {
            int cap = max_digits < MAX_COMPUTED_DIGITS ? max_digits : MAX_COMPUTED_DIGITS;
            int first = cap < FIRST_TRY_DIGITS ? cap : FIRST_TRY_DIGITS;
            digits_t d = choose_digits(&v, e, first, cap);
            n = d.scale + e + 1;
            for (int i = n - 1; i >= 0; i--) {
                digits[i] = (char)('0' + d.t % 10);
                d.t /= 10;
            }
            if (d.t != 0) {
                // Rounded up to 10^n: one more digit in front, and in the
                // fixed form it is kept, elsewhere the last zero goes.
                memmove(digits + 1, digits, (size_t)n);
                digits[0] = '1';
                e++;
                n += kind == 'f';
            }
        }

        // digits[i] stands at the place 10^(e - i).
        bool scientific = kind == 'e' || (kind == 'g' && (e < -4 || e >= max_exp_zeros));
        if (scientific) {
            int after_point = kind == 'e' ? prec : n - 1;
            *p++ = digits[0];
            if (after_point > 0) {
                *p++ = '.';
                for (int i = 1; i <= after_point; i++) {
                    *p++ = digit_at(digits, n, i);
                }
            }
        } else {
            int top_place = e < 0 ? 0 : e;
            int last_place = kind == 'f' ? -prec : (e - (n - 1) < 0 ? e - (n - 1) : 0);
            for (int place = top_place; place >= last_place; place--) {
                *p++ = digit_at(digits, n, e - place);
                if (place == 0 && last_place < 0) {
                    *p++ = '.';
                }
            }
        }
        if (kind == 'g' && memchr(text, '.', (size_t)(p - text))) {
            while (p[-1] == '0') {
                p--;
            }
            if (p[-1] == '.') {
                p--;
            }
        }
        if (scientific) {
            p = write_exponent(p, e, upper);
        }
    }
    size_t len = (size_t)(p - text);
    if (len > buf_size - 1) {
        len = buf_size - 1;
    }
    memcpy(buf, text, len);
    buf[len] = '\0';
    return (int)len;
}
