/*
 * Classifies ASCII characters through a table built at compile time, and walks, counts, decodes
 * and checks UTF-8. Decoding and checking share one reading of the lead byte, while stepping and
 * counting only tell continuation bytes from the rest. Only utf8_check takes arbitrary bytes with
 * a length bound; decoding and stepping rely on text that has passed such a check.
 */
#include "py/unicode.h"

namespace {

constexpr uint8_t char_attr_of(unsigned c) {
    uint8_t a = 0;
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        a |= QL_CHAR_SPACE;
    }
    if (c >= 'A' && c <= 'Z') {
        a |= QL_CHAR_ALPHA | QL_CHAR_UPPER;
    }
    if (c >= 'a' && c <= 'z') {
        a |= QL_CHAR_ALPHA | QL_CHAR_LOWER;
    }
    if (c >= '0' && c <= '9') {
        a |= QL_CHAR_DIGIT | QL_CHAR_XDIGIT;
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        a |= QL_CHAR_XDIGIT;
    }
    return a;
}

struct char_attr_table_t {
    uint8_t attr[128];
};
constexpr char_attr_table_t make_char_attr_table() {
    char_attr_table_t t{};
    for (unsigned c = 0; c < 128; c++) {
        t.attr[c] = char_attr_of(c);
    }
    return t;
}
constexpr char_attr_table_t char_attr_table = make_char_attr_table();

// Continuation bytes announced by a lead byte; -1 for a byte that cannot
// start a character.
int utf8_follow_count(byte b) {
    if (b < 0x80) {
        return 0;
    }
    if (b < 0xC0 || b > 0xF7) {
        return -1;
    }
    return b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
}

} // namespace

// The elements are constant expressions, so the table is ready before any start-up code runs.
const uint8_t ql_char_attr[128] = {
#define ROW(n) char_attr_table.attr[n], char_attr_table.attr[n + 1], char_attr_table.attr[n + 2], \
    char_attr_table.attr[n + 3], char_attr_table.attr[n + 4], char_attr_table.attr[n + 5],        \
    char_attr_table.attr[n + 6], char_attr_table.attr[n + 7]
    ROW(0),  ROW(8),  ROW(16), ROW(24), ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64), ROW(72), ROW(80), ROW(88), ROW(96), ROW(104), ROW(112), ROW(120),
#undef ROW
};

unichar utf8_get_char(const byte *s) {
    int follow = utf8_follow_count(*s);
    if (follow <= 0) {
        return *s;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 following bytes. E2
    // 82 AC gives 0x2, then 0x82, then 0x20AC.
    unichar c = *s & (0x3F >> follow);
    for (int i = 1; i <= follow; i++) {
        c = (c << 6) | (s[i] & 0x3F);
    }
    return c;
}

// Reads the byte after the character, so the text needs a non-continuation byte behind it, such as
// a terminating zero.
const byte *utf8_next_char(const byte *s) {
    do {
        s++;
    } while (utf8_is_continuation(*s));
    return s;
}

size_t utf8_ptr_to_index(const byte *s, const byte *ptr) {
    return utf8_charlen(s, (size_t)(ptr - s));
}

size_t utf8_charlen(const byte *s, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        n += !utf8_is_continuation(s[i]);
    }
    return n;
}

bool utf8_check(const byte *s, size_t len) {
    const byte *end = s + len;
    while (s < end) {
        int follow = utf8_follow_count(*s++);
        // The remaining length is compared before the tail is read, so a character cut off at the
        // end fails without reading past it.
        if (follow < 0 || end - s < follow) {
            return false;
        }
        for (; follow > 0; follow--) {
            if (!utf8_is_continuation(*s++)) {
                return false;
            }
        }
    }
    return true;
}
