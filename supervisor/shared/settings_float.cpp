// The settings file's float values.  Needs no interpreter: the supervisor
// reads its start-up delay before one exists.
#include <math.h>
#include <string.h>

#include "py/parsenum_float.h"
#include "supervisor/shared/settings_file.h"

namespace {

// Digits go into a 64-bit integer while it can take one more; further
// integer digits only scale the exponent and further fraction digits only
// mark the value inexact, which the rounding takes into account.
constexpr uint64_t DIGITS_LIMIT = 1000000000000000000ull;
// Far beyond the float range whatever the digits.
constexpr int EXPONENT_LIMIT = 1000;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// digits [. digits] [e|E [sign] digits], with a digit somewhere before the
// exponent, and nothing after.
bool parse_decimal(const char *s, ql_float_t *value) {
    uint64_t digits = 0;
    bool inexact = false;
    int exp10 = 0;
    bool any_digit = false;
    bool in_fraction = false;
    for (;; s++) {
        if (is_digit(*s)) {
            any_digit = true;
            if (digits < DIGITS_LIMIT) {
                digits = digits * 10 + (uint64_t)(*s - '0');
                exp10 -= in_fraction;
            } else {
                inexact |= *s != '0';
                exp10 += !in_fraction;
            }
        } else if (*s == '.' && !in_fraction) {
            in_fraction = true;
        } else {
            break;
        }
    }
    if (!any_digit) {
        return false;
    }
    if (*s == 'e' || *s == 'E') {
        s++;
        bool negative = *s == '-';
        if (*s == '-' || *s == '+') {
            s++;
        }
        if (!is_digit(*s)) {
            return false;
        }
        int e = 0;
        for (; is_digit(*s); s++) {
            if (e < EXPONENT_LIMIT) {
                e = e * 10 + (*s - '0');
            }
        }
        exp10 += negative ? -e : e;
    }
    if (*s != '\0') {
        return false;
    }
    *value = ql_float_from_decimal(digits, inexact, exp10);
    return true;
}

} // namespace

bool settings_parse_float(const char *text, ql_float_t *value) {
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        text++;
    }
    ql_float_t result;
    if (strcmp(text, "inf") == 0) {
        result = INFINITY;
    } else if (strcmp(text, "nan") == 0) {
        result = NAN;
    } else if (!parse_decimal(text, &result)) {
        return false;
    }
    *value = negative ? -result : result;
    return true;
}
