// String and bytes literals: prefixes, escapes, joining adjacent literals,
// and rewriting f-strings into a call of str.format.
//
// An f-string f"a{x!r:>4}b" becomes the literal "a{!r:>4}b" and the
// argument text ".format((x),)", which the next ql_lexer_to_next feeds back
// as input (see ql_lexer_next_char), so the parser sees an ordinary method
// call.  Adjacent f-strings share one argument list.
#include "py/lexer_scan.h"
#include "py/runtime_raise.h"

namespace {

constexpr bool is_quote(unichar c) {
    return c == '\'' || c == '"';
}

// What a prefix asks for: bytes, raw, f-string.
struct literal_prefix_t {
    size_t len;
    bool is_bytes;
    bool is_raw;
    bool is_format;
};

// The prefix at chr0, or len SIZE_MAX when no literal starts there.
// Prefixes are lower case only.
literal_prefix_t read_prefix(const ql_lexer_t *lex) {
    literal_prefix_t p{SIZE_MAX, false, false, false};
    unichar c0 = lex->chr0, c1 = lex->chr1, c2 = lex->chr2;
    if (is_quote(c0)) {
        p.len = 0;
    } else if (is_quote(c1) && (c0 == 'u' || c0 == 'b' || c0 == 'r' || c0 == 'f')) {
        p.len = 1;
    } else if (is_quote(c2) && ((c0 == 'b' && c1 == 'r') || (c0 == 'r' && c1 == 'b') || (c0 == 'f' && c1 == 'r') ||
                                (c0 == 'r' && c1 == 'f'))) {
        p.len = 2;
    } else {
        return p;
    }
    for (size_t i = 0; i < p.len; i++) {
        unichar c = i == 0 ? c0 : c1;
        p.is_bytes |= c == 'b';
        p.is_raw |= c == 'r';
        p.is_format |= c == 'f';
    }
    return p;
}

// One literal being read.
struct literal_t {
    unichar quote;
    size_t num_quotes; // 1 or 3
    bool is_bytes;
    bool is_raw;
    bool is_format;
    // Part of a token that goes through str.format, but not itself an
    // f-string: its braces must be doubled to stand for themselves.
    bool double_braces;
};

enum literal_status_t { LITERAL_OK, LITERAL_INVALID, LITERAL_UNTERMINATED };

// True at a character that ends a literal without closing it.
bool at_unterminated(const ql_lexer_t *lex, const literal_t &lit) {
    return lex->chr0 == QL_LEXER_EOF || (lit.num_quotes == 1 && lex->chr0 == '\n');
}

void add_text_byte(ql_lexer_t *lex, byte b, bool double_braces) {
    vstr_add_byte(&lex->vstr, b);
    if (double_braces && (b == '{' || b == '}')) {
        vstr_add_byte(&lex->vstr, b);
    }
}

// Doubles every brace of the token text so far.
void double_braces_so_far(ql_lexer_t *lex) {
    for (size_t i = 0; i < lex->vstr.len; i++) {
        char b = lex->vstr.buf[i];
        if (b == '{' || b == '}') {
            vstr_ins_byte(&lex->vstr, i, (byte)b);
            i++;
        }
    }
}

// Appends an escape's value: UTF-8 in a str, one byte in bytes.
literal_status_t add_value(ql_lexer_t *lex, const literal_t &lit, unichar value) {
    if (lit.is_bytes) {
        if (value >= 0x100) {
            return LITERAL_INVALID;
        }
        vstr_add_byte(&lex->vstr, (byte)value);
        return LITERAL_OK;
    }
    if (value >= 0x110000) {
        return LITERAL_INVALID;
    }
    if (value < 0x80) {
        add_text_byte(lex, (byte)value, lit.double_braces);
    } else {
        vstr_add_char(&lex->vstr, value);
    }
    return LITERAL_OK;
}

// Reads up to max_digits digits of base 8 or 16; false when fewer than
// min_digits were there.
bool read_digits(ql_lexer_t *lex, unsigned base, size_t min_digits, size_t max_digits, unichar *value) {
    unichar v = 0;
    size_t n = 0;
    while (n < max_digits) {
        unichar c = lex->chr0;
        unichar d;
        if (base == 8 && c >= '0' && c <= '7') {
            d = c - '0';
        } else if (base == 16 && ql_char_is_xdigit(c)) {
            d = ql_char_is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        } else {
            break;
        }
        v = v * base + d;
        n++;
        ql_lexer_next_char(lex);
    }
    *value = v;
    return n >= min_digits;
}

struct simple_escape_t {
    char letter;
    char value;
};
constexpr simple_escape_t simple_escapes[] = {
    {'\\', '\\'}, {'\'', '\''}, {'"', '"'}, {'a', 7}, {'b', 8}, {'f', 12}, {'n', 10}, {'r', 13}, {'t', 9}, {'v', 11},
};

// A backslash in a literal that is not raw; chr0 is the backslash.
literal_status_t lex_escape(ql_lexer_t *lex, const literal_t &lit) {
    ql_lexer_next_char(lex);
    unichar c = lex->chr0;
    if (c == '\n') {
        ql_lexer_next_char(lex);
        return LITERAL_OK;
    }
    for (const simple_escape_t &e : simple_escapes) {
        if (c == (byte)e.letter) {
            ql_lexer_next_char(lex);
            return add_value(lex, lit, (byte)e.value);
        }
    }
    unichar value;
    if (c >= '0' && c <= '7') {
        read_digits(lex, 8, 1, 3, &value);
        return add_value(lex, lit, value);
    }
    if (c == 'x' || (!lit.is_bytes && (c == 'u' || c == 'U'))) {
        ql_lexer_next_char(lex);
        size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        if (!read_digits(lex, 16, digits, digits, &value)) {
            return LITERAL_INVALID;
        }
        return add_value(lex, lit, value);
    }
    if (c == 'N' && !lit.is_bytes) {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("unicode name escapes"));
    }
    // No escape: the backslash stays, and the character after it is read
    // as if no backslash had come (a brace of an f-string still opens a
    // field, end of input still ends the literal).
    add_text_byte(lex, '\\', false);
    return LITERAL_OK;
}

// Copies a string literal inside an f-string field to the arguments, so
// that its quotes, braces and colons do not end the field.  Stops early at
// end of input, or at a line feed in a one-quote literal.
void copy_nested_literal(ql_lexer_t *lex) {
    vstr_t *args = &lex->fstring_args;
    unichar quote = lex->chr0;
    size_t num_quotes = lex->chr1 == quote && lex->chr2 == quote ? 3 : 1;
    for (size_t i = 0; i < num_quotes; i++) {
        vstr_add_byte(args, (byte)quote);
        ql_lexer_next_char(lex);
    }
    size_t closing = 0;
    while (closing < num_quotes && lex->chr0 != QL_LEXER_EOF && !(num_quotes == 1 && lex->chr0 == '\n')) {
        unichar c = lex->chr0;
        vstr_add_byte(args, (byte)c);
        ql_lexer_next_char(lex);
        if (c == quote) {
            closing++;
        } else {
            closing = 0;
            if (c == '\\' && lex->chr0 != QL_LEXER_EOF) {
                vstr_add_byte(args, (byte)lex->chr0);
                ql_lexer_next_char(lex);
            }
        }
    }
}

bool ends_field(const ql_lexer_t *lex) {
    unichar c = lex->chr0;
    return c == ':' || c == '}' ||
           (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}'));
}

// True at a quote that would close the enclosing literal.
bool at_closing_quote(const ql_lexer_t *lex, const literal_t &lit) {
    return lex->chr0 == lit.quote && (lit.num_quotes == 1 || (lex->chr1 == lit.quote && lex->chr2 == lit.quote));
}

// A replacement field of an f-string; chr0 is the "{" that opens it.  Its
// expression moves to the arguments as "(expr),"; the literal keeps "{"
// and, after it, the conversion ("!r"), the format after ":" and the "}",
// which the main loop reads as ordinary text.
literal_status_t lex_fstring_field(ql_lexer_t *lex, const literal_t &lit) {
    vstr_t *args = &lex->fstring_args;
    ql_lexer_next_char(lex);
    vstr_add_byte(args, '(');
    size_t expr_start = args->len;
    // Depth of ( [ { within the expression: a ":" or "}" inside them (a
    // slice, a lambda, a dict) belongs to the expression.
    size_t depth = 0;
    for (;;) {
        if (at_unterminated(lex, lit)) {
            return LITERAL_UNTERMINATED;
        }
        if (at_closing_quote(lex, lit)) {
            // The literal ends inside the field.
            return LITERAL_INVALID;
        }
        if (depth == 0 && ends_field(lex)) {
            break;
        }
        unichar c = lex->chr0;
        if (c == '#') {
            // Fed back, a comment would swallow the rest of the arguments
            // and of the line.
            return LITERAL_INVALID;
        }
        if (is_quote(c)) {
            copy_nested_literal(lex);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            depth++;
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            depth--;
        }
        vstr_add_byte(args, (byte)c);
        ql_lexer_next_char(lex);
    }

    size_t expr_len = args->len - expr_start;
    const char *expr = args->buf + expr_start;
    size_t end = expr_len;
    while (end > 0 && ql_char_is_space((byte)expr[end - 1])) {
        end--;
    }
    if (end > 0 && expr[end - 1] == '=') {
        // Self-documenting field: f"{a=}" is "a={}" with argument a; the
        // text keeps its blanks (f"{a = }" is "a = {}").
        for (size_t i = 0; i < expr_len; i++) {
            add_text_byte(lex, (byte)args->buf[expr_start + i], true);
        }
        vstr_cut_tail_bytes(args, expr_len - end + 1);
        expr_len = end - 1;
    }
    bool empty = true;
    for (size_t i = 0; i < expr_len; i++) {
        empty &= ql_char_is_space((byte)args->buf[expr_start + i]);
    }
    if (empty) {
        // "()" would format the empty tuple.
        return LITERAL_INVALID;
    }
    vstr_add_strn(args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
    return LITERAL_OK;
}

// The body of one literal, after its opening quotes, up to and including
// its closing quotes.
literal_status_t lex_literal_body(ql_lexer_t *lex, const literal_t &lit) {
    literal_status_t status = LITERAL_OK;
    size_t closing = 0;
    while (closing < lit.num_quotes) {
        unichar c = lex->chr0;
        if (c == lit.quote) {
            vstr_add_byte(&lex->vstr, (byte)c);
            ql_lexer_next_char(lex);
            closing++;
            continue;
        }
        closing = 0;
        if (at_unterminated(lex, lit)) {
            return LITERAL_UNTERMINATED;
        }
        literal_status_t part = LITERAL_OK;
        if (c == '\\' && lit.is_raw) {
            // Kept, with the next character as it is: an escaped quote does
            // not end a raw literal.
            add_text_byte(lex, '\\', false);
            ql_lexer_next_char(lex);
            // A brace still opens or closes a field of a raw f-string.
            bool brace = lex->chr0 == '{' || lex->chr0 == '}';
            if (lex->chr0 != QL_LEXER_EOF && !(lit.is_format && brace)) {
                add_text_byte(lex, (byte)lex->chr0, lit.double_braces);
                ql_lexer_next_char(lex);
            }
        } else if (c == '\\') {
            part = lex_escape(lex, lit);
        } else if (lit.is_format && c == '{' && lex->chr1 == '{') {
            vstr_add_strn(&lex->vstr, "{{", 2);
            ql_lexer_next_char(lex);
            ql_lexer_next_char(lex);
        } else if (lit.is_format && c == '{') {
            part = lex_fstring_field(lex, lit);
        } else {
            add_text_byte(lex, (byte)c, lit.double_braces);
            ql_lexer_next_char(lex);
        }
        if (part == LITERAL_UNTERMINATED) {
            return part;
        }
        if (part == LITERAL_INVALID) {
            status = part;
        }
    }
    vstr_cut_tail_bytes(&lex->vstr, lit.num_quotes);
    return status;
}

} // namespace

bool ql_lexer_at_string_start(const ql_lexer_t *lex) {
    return read_prefix(lex).len != SIZE_MAX;
}

void ql_lexer_lex_strings(ql_lexer_t *lex) {
    bool token_is_bytes = read_prefix(lex).is_bytes;
    lex->tok_kind = token_is_bytes ? QL_TOKEN_BYTES : QL_TOKEN_STRING;
    // Whether this token goes through str.format.
    bool formatted = false;
    for (;;) {
        literal_prefix_t prefix = read_prefix(lex);
        if (prefix.len == SIZE_MAX || prefix.is_bytes != token_is_bytes) {
            // A literal of the other kind starts the next token.
            return;
        }
        for (size_t i = 0; i < prefix.len; i++) {
            ql_lexer_next_char(lex);
        }
        literal_t lit{lex->chr0, 1, prefix.is_bytes, prefix.is_raw, prefix.is_format, false};
        if (prefix.is_format && lex->fstring_args_idx != 0) {
            // An f-string inside an f-string's field would collect its
            // arguments into the very text being fed back.
            lit.is_format = false;
            lex->tok_kind = QL_TOKEN_INVALID;
        }
        if (lit.is_format) {
            if (lex->fstring_args.len == 0) {
                vstr_add_strn(&lex->fstring_args, ".format(", 8);
            }
            if (!formatted) {
                // Plain literals already joined to the token.
                double_braces_so_far(lex);
                formatted = true;
            }
        } else {
            lit.double_braces = formatted;
        }
        if (lex->chr1 == lit.quote && lex->chr2 == lit.quote) {
            lit.num_quotes = 3;
        }
        for (size_t i = 0; i < lit.num_quotes; i++) {
            ql_lexer_next_char(lex);
        }

        literal_status_t status = lex_literal_body(lex, lit);
        if (status == LITERAL_UNTERMINATED) {
            lex->tok_kind = QL_TOKEN_LONELY_STRING_OPEN;
            return;
        }
        if (status == LITERAL_INVALID) {
            lex->tok_kind = QL_TOKEN_INVALID;
        }
        ql_lexer_skip_whitespace(lex, true);
    }
}
