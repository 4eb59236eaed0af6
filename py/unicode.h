// UTF-8 text and ASCII character classes.
//
// str data is always valid UTF-8 (checked when a str is made from outside
// bytes), so the walkers below trust their input: a lead byte says how many
// continuation bytes follow.  Character classes are ASCII only; every byte
// of 0x80 and above belongs to no class.
#pragma once

#include <stddef.h>

#include "py/misc.h"

// The code point that starts at s.
unichar utf8_get_char(const byte *s);
// The start of the character after the one at s.
const byte *utf8_next_char(const byte *s);
// The code-point index of ptr within text starting at s.
size_t utf8_ptr_to_index(const byte *s, const byte *ptr);
// Code points in len bytes.
size_t utf8_charlen(const byte *s, size_t len);
// True when the len bytes are well-formed UTF-8 lead/continuation sequences
// (no byte above 0xF7, no stray or missing continuation byte).
bool utf8_check(const byte *s, size_t len);

// ---- ASCII character classes ------------------------------------------------
enum : uint8_t {
    QL_CHAR_SPACE = 0x01,
    QL_CHAR_ALPHA = 0x02,
    QL_CHAR_DIGIT = 0x04,
    QL_CHAR_XDIGIT = 0x08,
    QL_CHAR_UPPER = 0x10,
    QL_CHAR_LOWER = 0x20,
};
extern const uint8_t ql_char_attr[128];
inline bool unichar_has_class(unichar c, uint8_t cls) { return c < 128 && (ql_char_attr[c] & cls) != 0; }
inline bool unichar_isspace(unichar c) { return unichar_has_class(c, QL_CHAR_SPACE); }
inline bool unichar_isalpha(unichar c) { return unichar_has_class(c, QL_CHAR_ALPHA); }
inline bool unichar_isdigit(unichar c) { return unichar_has_class(c, QL_CHAR_DIGIT); }
inline bool unichar_isxdigit(unichar c) { return unichar_has_class(c, QL_CHAR_XDIGIT); }
inline bool unichar_isupper(unichar c) { return unichar_has_class(c, QL_CHAR_UPPER); }
inline bool unichar_islower(unichar c) { return unichar_has_class(c, QL_CHAR_LOWER); }
inline unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 0x20 : c; }
inline unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 0x20 : c; }
// The value of a hex digit (c must be one).
inline unsigned unichar_xdigit_value(unichar c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
