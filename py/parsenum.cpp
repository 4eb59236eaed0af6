// Integer text to int objects.
#include "py/parsenum.h"

#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime_raise.h"

static bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Provided by the exceptions module: a traceback entry (source file, line,
// block name or null).
void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block);

void ql_parse_num_raise(ql_obj_t exc, ql_lexer_t *lex) {
    if (lex != nullptr) {
        ql_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, QL_QSTRnull);
    }
    ql_raise_obj(exc);
}

// Returns how many prefix characters to skip and settles *base when it arrives as 0; a lone "0" is
// too short for a prefix and gets base 10.
size_t ql_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        static constexpr struct {
            char letter;
            int base;
        } prefixes[] = {{'x', 16}, {'o', 8}, {'b', 2}};
        // Setting bit 0x20 lowers the letter, so "0X" works like "0x".
        char letter = (char)(str[1] | 0x20);
        for (const auto &p : prefixes) {
            if (letter == p.letter) {
                if (*base == 0 || *base == p.base) {
                    *base = p.base;
                    return 2;
                }
                // The letter may be a digit in the base asked for: "0b1" in base 16 is read whole,
                // giving 11 * 16 + 1 = 177.
                return 0;
            }
        }
        // In base 1 only the digit 0 is accepted, so "00" gives 0 while "012" stops at the 1 and
        // raises.
        if (*base == 0) {
            *base = 1;
        }
        return 0;
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

ql_obj_t ql_parse_num_integer(const char *str, size_t len, int base, ql_lexer_t *lex) {
    // Base 0 asks for detection from the prefix. Refusing 1 here means a later base of 1 can only
    // come from a leading zero.
    if (base != 0 && (base < 2 || base > 36)) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q must be %d-%d"), QL_QSTR_base, 2, 36);
    }
    const char *s = str;
    const char *top = str + len;
    while (s < top && is_space(*s)) {
        s++;
    }
    bool neg = false;
    if (s < top && (*s == '+' || *s == '-')) {
        neg = *s++ == '-';
    }
    // The prefix follows the sign, so "-0x10" gives -16.
    s += ql_parse_num_base(s, (size_t)(top - s), &base);

    // The value stays in a machine word while it fits a small int; beyond
    // that the digits are read again as a big integer.
    const char *digits = s;
    bool any_digit = false;
    ql_int_t value = 0;
    ql_obj_t result = QL_OBJ_VOID;
    for (; s < top; s++) {
        // An underscore does not set any_digit, so text without a real digit still raises.
        if (*s == '_') {
            continue;
        }
        int d = mpz_digit_value(*s);
        if (d >= base) {
            break;
        }
        any_digit = true;
        ql_int_t next;
        if (__builtin_mul_overflow(value, base, &next) || __builtin_add_overflow(next, d, &next) ||
            !ql_small_int_fits(next)) {
            // Reading restarts at the first digit, dropping the partial value; s then continues
            // from digits, which the call received by address.
            result = ql_obj_new_int_from_str_len(&digits, (size_t)(top - digits), neg, (unsigned)base);
            s = digits;
            break;
        }
        value = next;
    }
    // Still void means the big integer path was not taken, so the sign is applied here.
    if (result == QL_OBJ_VOID) {
        result = ql_obj_new_small_int(neg ? -value : value);
    }

    while (s < top && is_space(*s)) {
        s++;
    }
    // Catches empty text, a bare sign or prefix, and leftovers such as the "x" in "12x".
    if (!any_digit || s != top) {
        // Base 1 stood for "zeros only" after a leading zero.
        ql_obj_t exc = ql_obj_new_exception_msg_varg(lex ? &ql_type_SyntaxError : &ql_type_ValueError,
                                                     QL_ERROR_TEXT("invalid syntax for integer with base %d"),
                                                     base == 1 ? 0 : base);
        ql_parse_num_raise(exc, lex);
    }
    return result;
}
