// The settings file's float values.  Needs no interpreter: the supervisor
// reads its start-up delay before one exists.
#include <math.h>
#include <string.h>

#include "supervisor/shared/settings_file.h"

namespace {

// Digits go into a 32-bit mantissa while it can take one more; further
// integer digits only scale the exponent and further fraction digits are
// dropped, which keeps far more precision than a float holds.
constexpr uint32_t MANTISSA_LIMIT = 0x19999998;
// Beyond this the result is 0 or infinity whatever the mantissa.
constexpr int EXPONENT_LIMIT = 1000;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

double power_of_ten(unsigned n) {
    double result = 1.0;
    double base = 10.0;
    while (n != 0) {
        if (n & 1) {
            result *= base;
        }
        base *= base;
        n >>= 1;
    }
    return result;
}

// digits [. digits] [e|E [sign] digits], with a digit somewhere before the
// exponent, and nothing after.
bool parse_decimal(const char *s, double *value) {
    uint32_t mantissa = 0;
    int exponent = 0;
    bool any_digit = false;
    bool in_fraction = false;
    for (;; s++) {
        if (is_digit(*s)) {
            any_digit = true;
            if (mantissa < MANTISSA_LIMIT) {
                mantissa = mantissa * 10 + (uint32_t)(*s - '0');
                exponent -= in_fraction;
            } else if (!in_fraction) {
                exponent++;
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
        exponent += negative ? -e : e;
    }
    if (*s != '\0') {
        return false;
    }
    if (mantissa == 0) {
        *value = 0.0;
    } else if (exponent < 0) {
        *value = mantissa / power_of_ten(exponent < -EXPONENT_LIMIT ? EXPONENT_LIMIT : -exponent);
    } else {
        *value = mantissa * power_of_ten(exponent > EXPONENT_LIMIT ? EXPONENT_LIMIT : exponent);
    }
    return true;
}

} // namespace

bool settings_parse_float(const char *text, ql_float_t *value) {
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        text++;
    }
    double result;
    if (strcmp(text, "inf") == 0) {
        result = INFINITY;
    } else if (strcmp(text, "nan") == 0) {
        result = NAN;
    } else if (!parse_decimal(text, &result)) {
        return false;
    }
    *value = (ql_float_t)(negative ? -result : result);
    return true;
}
