// Decimal text to floats and complex numbers, and the exact decimal/binary
// comparison that both the parser and the float formatter rely on.
#pragma once

#include "py/obj.h"

struct ql_lexer_t;

// A float, or an imaginary or complex number when allowed: leading and
// trailing white space, one sign, "inf", "infinity" and "nan" in any case,
// '_' between digits, an exponent.  With allow_imag a trailing 'j' makes the
// number imaginary; with force_complex a real part may be followed by a
// signed imaginary one.  Malformed text raises ValueError, or SyntaxError at
// the lexer's token when lex is not null.
ql_obj_t ql_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, ql_lexer_t *lex);

// The same for the text of a str or bytes object (float() and complex()).
ql_obj_t ql_parse_num_decimal_obj(ql_obj_t text, bool allow_imag, bool force_complex);

// Raises exc, first located at the lexer's current token when lex is not
// null (shared with the integer parser).
QL_NORETURN void ql_parse_num_raise(ql_obj_t exc, ql_lexer_t *lex);

// The float nearest to (digits + a little when inexact) * 10^exp10, ties to
// even, as the hardware would round one exact operation.  inexact says that
// non-zero digits were dropped after `digits`.
ql_float_t ql_float_from_decimal(uint64_t digits, bool inexact, int exp10);

// The sign of digits * 10^exp10 - mant * 2^exp2, computed exactly.  Both
// sides must lie near the float range: exp10 in -70 ... 45, exp2 in
// -152 ... 106, mant below 2^26.
int ql_decimal_compare(uint64_t digits, int exp10, uint32_t mant, int exp2);
