// What the lexer's files share: character classes and moving through the
// input.  Only the lexer includes this.
#pragma once

#include "py/lexer.h"

// Marks the end of f-string arguments being fed back as input.  It is
// neither a byte nor QL_LEXER_EOF, and it never reaches chr0: the moment it
// would, the real input's look-ahead is restored.
inline constexpr unichar QL_LEXER_INJECT_END = 0x100;

// Classes of the 128 ASCII characters; anything from 128 up, end of input
// and the injection mark belong to none.
enum : uint8_t {
    QL_CHAR_PRINT = 0x01,
    QL_CHAR_SPACE = 0x02, // tab, line feed, vertical tab, form feed, carriage return, blank
    QL_CHAR_DIGIT = 0x04,
    QL_CHAR_ALPHA = 0x08,
    QL_CHAR_UPPER = 0x10,
    QL_CHAR_LOWER = 0x20,
    QL_CHAR_XDIGIT = 0x40,
};

struct ql_char_class_table_t {
    uint8_t bits[128];
};

constexpr ql_char_class_table_t ql_char_class_make() {
    ql_char_class_table_t t{};
    for (unsigned c = 0; c < 128; c++) {
        uint8_t b = 0;
        if (c >= 0x20 && c < 0x7F) {
            b |= QL_CHAR_PRINT;
        }
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            b |= QL_CHAR_SPACE;
        }
        if (c >= '0' && c <= '9') {
            b |= QL_CHAR_DIGIT | QL_CHAR_XDIGIT;
        }
        if (c >= 'A' && c <= 'Z') {
            b |= QL_CHAR_ALPHA | QL_CHAR_UPPER;
        }
        if (c >= 'a' && c <= 'z') {
            b |= QL_CHAR_ALPHA | QL_CHAR_LOWER;
        }
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            b |= QL_CHAR_XDIGIT;
        }
        t.bits[c] = b;
    }
    return t;
}

inline constexpr ql_char_class_table_t ql_char_class = ql_char_class_make();

constexpr bool ql_char_is(unichar c, uint8_t cls) {
    return c < 128 && (ql_char_class.bits[c] & cls) != 0;
}
constexpr bool ql_char_is_space(unichar c) { return ql_char_is(c, QL_CHAR_SPACE); }
constexpr bool ql_char_is_digit(unichar c) { return ql_char_is(c, QL_CHAR_DIGIT); }
constexpr bool ql_char_is_xdigit(unichar c) { return ql_char_is(c, QL_CHAR_XDIGIT); }
constexpr bool ql_char_is_alpha(unichar c) { return ql_char_is(c, QL_CHAR_ALPHA); }
// A byte of a UTF-8 sequence: taken as part of a name.
constexpr bool ql_char_is_high_byte(unichar c) { return c >= 0x80 && c <= 0xFF; }
constexpr bool ql_char_is_name_start(unichar c) { return ql_char_is_alpha(c) || c == '_' || ql_char_is_high_byte(c); }
constexpr bool ql_char_is_name_part(unichar c) { return ql_char_is_name_start(c) || ql_char_is_digit(c); }

// Moves to the next character: advances the position past chr0 and shifts
// the look-ahead, reading one byte (from the reader or the f-string
// arguments being fed back).
void ql_lexer_next_char(ql_lexer_t *lex);

// Skips blanks, comments and explicit line joins.  Stops at a line feed and
// returns true when stop_at_newline is set and no bracket is open; a line
// feed is otherwise white space.
bool ql_lexer_skip_whitespace(ql_lexer_t *lex, bool stop_at_newline);

// True when a string or bytes literal starts at chr0 (a quote, or a prefix
// directly followed by one).
bool ql_lexer_at_string_start(const ql_lexer_t *lex);

// Lexes the literal at chr0 and every literal of the same kind that
// follows it, into one STRING or BYTES token (or an error token).
void ql_lexer_lex_strings(ql_lexer_t *lex);
