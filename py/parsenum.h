// Integer text to int objects, for literals in source code and for int().
// (Decimal text, for floats and complex numbers, has its own parser.)
//
// With a lexer, malformed text raises SyntaxError located at the lexer's
// current token; without one, ValueError.
#pragma once

#include "py/obj.h"

struct ql_lexer_t;

// An integer in base 2-36, or 0 for the base given by its prefix (0x, 0o,
// 0b; otherwise 10).  Leading and trailing white space, one sign and '_'
// between digits are allowed.
ql_obj_t ql_parse_num_integer(const char *str, size_t len, int base, ql_lexer_t *lex);

// Reads the base prefix at str and updates *base: "0x", "0o" and "0b" (any
// case) set 16, 8 and 2 when *base is 0 or already that base; with base 0
// any other text starting with '0' sets 1, so that only zeros may follow;
// without a prefix base 0 becomes 10.  Returns the characters consumed.
size_t ql_parse_num_base(const char *str, size_t len, int *base);

// Raises exc, first located at the lexer's current token when lex is not
// null (shared with the decimal parser).
QL_NORETURN void ql_parse_num_raise(ql_obj_t exc, ql_lexer_t *lex);
