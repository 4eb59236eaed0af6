// The lexer's core: reading characters, white space and indentation,
// names, numbers and operators.  String literals are in lexer_string.cpp.
#include "py/lexer.h"

#include <string.h>

#include "py/lexer_scan.h"
#include "py/mem.h"
#include "py/state.h"

// The compiler turns operator tokens into operations by subtraction.
static_assert(QL_TOKEN_OP_LESS == 52 && QL_TOKEN_OP_NOT_EQUAL == 57);
static_assert(QL_TOKEN_OP_PIPE == 58 && QL_TOKEN_OP_DBL_STAR == 70);
static_assert(QL_TOKEN_DEL_PIPE_EQUAL == 71 && QL_TOKEN_DEL_DBL_STAR_EQUAL == 83);
static_assert(QL_TOKEN_KW_FALSE == 14 && QL_TOKEN_KW_YIELD == 49);
static_assert(QL_TOKEN_DEL_MINUS_MORE == 95 && QL_TOKEN_NUMBER_OF == 96);

inline constexpr size_t QL_LEXER_INDENT_ALLOC_INIT = 10;
inline constexpr size_t QL_LEXER_INDENT_ALLOC_STEP = 8;
inline constexpr size_t QL_LEXER_TOKEN_TEXT_INIT = 32;

// ---- reading characters -----------------------------------------------------

// The next input byte: fed-back f-string arguments first, then the reader.
static unichar read_input(ql_lexer_t *lex) {
    if (lex->fstring_args_idx != 0) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            return (byte)lex->fstring_args.buf[lex->fstring_args_idx++];
        }
        return QL_LEXER_INJECT_END;
    }
    unichar c = lex->reader.readbyte(lex->reader.data);
    return c == QL_LEXER_EOF ? c : (c & 0xFF);
}

void ql_lexer_next_char(ql_lexer_t *lex) {
    // Fed-back text has no place in the source: tokens lexed from it take the
    // position of the real character that follows the f-string.
    if (lex->fstring_args_idx == 0) {
        if (lex->chr0 == '\n') {
            lex->line += 1;
            lex->column = 1;
        } else if (lex->chr0 == '\t') {
            lex->column = ((lex->column + 7) & ~(size_t)7) + 1;
        } else {
            lex->column += 1;
        }
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    lex->chr2 = read_input(lex);

    if (lex->chr0 == QL_LEXER_INJECT_END) {
        lex->chr0 = lex->chr0_saved;
        lex->chr1 = lex->chr1_saved;
        lex->chr2 = lex->chr2_saved;
        vstr_reset(&lex->fstring_args);
        lex->fstring_args_idx = 0;
        return;
    }

    // CR LF and a lone CR both become LF.
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = read_input(lex);
        }
    }
    // Every source ends with a newline.
    if (lex->chr2 == QL_LEXER_EOF && lex->chr1 != QL_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

bool ql_lexer_skip_whitespace(ql_lexer_t *lex, bool stop_at_newline) {
    while (lex->chr0 != QL_LEXER_EOF) {
        if (lex->chr0 == '\n') {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            ql_lexer_next_char(lex);
        } else if (ql_char_is_space(lex->chr0)) {
            ql_lexer_next_char(lex);
        } else if (lex->chr0 == '#') {
            while (lex->chr0 != '\n' && lex->chr0 != QL_LEXER_EOF) {
                ql_lexer_next_char(lex);
            }
        } else if (lex->chr0 == '\\' && lex->chr1 == '\n') {
            ql_lexer_next_char(lex);
            ql_lexer_next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---- indentation --------------------------------------------------------------

static uint16_t indent_top(const ql_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

static void indent_push(ql_lexer_t *lex, uint16_t width) {
    if (lex->num_indent_level == lex->alloc_indent_level) {
        size_t alloc = lex->alloc_indent_level + QL_LEXER_INDENT_ALLOC_STEP;
        lex->indent_level = m_renew(uint16_t, lex->indent_level, alloc);
        lex->alloc_indent_level = alloc;
    }
    lex->indent_level[lex->num_indent_level++] = width;
}

// At a line feed outside brackets: NEWLINE, and the INDENT or DEDENTs the
// next non-blank line's indentation calls for.
static void lex_newline(ql_lexer_t *lex) {
    ql_lexer_skip_whitespace(lex, false);
    lex->tok_kind = QL_TOKEN_NEWLINE;
    // At end of input the column is 1: every open block closes.
    size_t width = lex->column - 1;
    if (width > UINT16_MAX) {
        // Deeper than the stack can record; comparing a truncated width
        // would silently join unrelated blocks.
        lex->tok_kind = QL_TOKEN_INVALID;
        return;
    }
    if (width > indent_top(lex)) {
        indent_push(lex, (uint16_t)width);
        lex->emit_dent += 1;
        return;
    }
    while (width < indent_top(lex)) {
        lex->num_indent_level -= 1;
        lex->emit_dent -= 1;
    }
    if (width != indent_top(lex)) {
        // Reported where the offending line starts, not where the previous
        // one ends.
        lex->tok_kind = QL_TOKEN_DEDENT_MISMATCH;
        lex->tok_line = lex->line;
        lex->tok_column = lex->column;
    }
}

// ---- names and keywords ---------------------------------------------------------

// In byte order: the scan stops at the first spelling not below the name.
static constexpr const char *keywords[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await",
    "break", "class", "continue", "def", "del", "elif", "else", "except", "finally",
    "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal",
    "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
};
static_assert(QL_ARRAY_SIZE(keywords) == QL_TOKEN_KW_YIELD - QL_TOKEN_KW_FALSE + 1);

static void lex_name(ql_lexer_t *lex) {
    while (ql_char_is_name_part(lex->chr0)) {
        vstr_add_byte(&lex->vstr, (byte)lex->chr0);
        ql_lexer_next_char(lex);
    }
    lex->tok_kind = QL_TOKEN_NAME;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    for (size_t i = 0; i < QL_ARRAY_SIZE(keywords); i++) {
        size_t kw_len = strlen(keywords[i]);
        int cmp = memcmp(keywords[i], text, ql_min(kw_len, len));
        if (cmp == 0) {
            cmp = kw_len < len ? -1 : kw_len > len ? 1 : 0;
        }
        if (cmp > 0) {
            break;
        }
        if (cmp == 0) {
            lex->tok_kind = (ql_token_kind_t)(QL_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == QL_TOKEN_KW___DEBUG__) {
                lex->tok_kind = QL_STATE_VM(ql_optimise_value) == 0 ? QL_TOKEN_KW_TRUE : QL_TOKEN_KW_FALSE;
            }
            // Keywords carry no text.
            vstr_reset(&lex->vstr);
            break;
        }
    }
}

// ---- numbers ------------------------------------------------------------------------

// Collects the literal's characters; number parsing validates them later.
static void lex_number(ql_lexer_t *lex) {
    unichar base = lex->chr1 | 0x20; // lower case
    bool forced_integer = lex->chr0 == '0' && (base == 'b' || base == 'o' || base == 'x');
    lex->tok_kind = lex->chr0 == '.' ? QL_TOKEN_FLOAT_OR_IMAG : QL_TOKEN_INTEGER;
    vstr_add_byte(&lex->vstr, (byte)lex->chr0);
    ql_lexer_next_char(lex);
    for (;;) {
        unichar c = lex->chr0;
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = QL_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            ql_lexer_next_char(lex);
            if (lex->chr0 == '+' || lex->chr0 == '-') {
                vstr_add_byte(&lex->vstr, (byte)lex->chr0);
                ql_lexer_next_char(lex);
            }
        } else if (ql_char_is_alpha(c) || ql_char_is_digit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = QL_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (byte)c);
            ql_lexer_next_char(lex);
        } else if (c == '_') {
            ql_lexer_next_char(lex);
        } else {
            break;
        }
    }
}

// ---- operators and delimiters -----------------------------------------------------------

struct operator_spelling_t {
    char text[4];
    ql_token_kind_t kind;
};

// Longest spellings first, so the first match is the longest one.
static constexpr operator_spelling_t operators[] = {
    {"...", QL_TOKEN_ELLIPSIS},
    {"<<=", QL_TOKEN_DEL_DBL_LESS_EQUAL},
    {">>=", QL_TOKEN_DEL_DBL_MORE_EQUAL},
    {"//=", QL_TOKEN_DEL_DBL_SLASH_EQUAL},
    {"**=", QL_TOKEN_DEL_DBL_STAR_EQUAL},
    {":=", QL_TOKEN_OP_ASSIGN},
    {"==", QL_TOKEN_OP_DBL_EQUAL},
    {"<=", QL_TOKEN_OP_LESS_EQUAL},
    {">=", QL_TOKEN_OP_MORE_EQUAL},
    {"!=", QL_TOKEN_OP_NOT_EQUAL},
    {"<<", QL_TOKEN_OP_DBL_LESS},
    {">>", QL_TOKEN_OP_DBL_MORE},
    {"//", QL_TOKEN_OP_DBL_SLASH},
    {"**", QL_TOKEN_OP_DBL_STAR},
    {"|=", QL_TOKEN_DEL_PIPE_EQUAL},
    {"^=", QL_TOKEN_DEL_CARET_EQUAL},
    {"&=", QL_TOKEN_DEL_AMPERSAND_EQUAL},
    {"+=", QL_TOKEN_DEL_PLUS_EQUAL},
    {"-=", QL_TOKEN_DEL_MINUS_EQUAL},
    {"*=", QL_TOKEN_DEL_STAR_EQUAL},
    {"@=", QL_TOKEN_DEL_AT_EQUAL},
    {"/=", QL_TOKEN_DEL_SLASH_EQUAL},
    {"%=", QL_TOKEN_DEL_PERCENT_EQUAL},
    {"->", QL_TOKEN_DEL_MINUS_MORE},
    {"~", QL_TOKEN_OP_TILDE},
    {"<", QL_TOKEN_OP_LESS},
    {">", QL_TOKEN_OP_MORE},
    {"|", QL_TOKEN_OP_PIPE},
    {"^", QL_TOKEN_OP_CARET},
    {"&", QL_TOKEN_OP_AMPERSAND},
    {"+", QL_TOKEN_OP_PLUS},
    {"-", QL_TOKEN_OP_MINUS},
    {"*", QL_TOKEN_OP_STAR},
    {"@", QL_TOKEN_OP_AT},
    {"/", QL_TOKEN_OP_SLASH},
    {"%", QL_TOKEN_OP_PERCENT},
    {"(", QL_TOKEN_DEL_PAREN_OPEN},
    {")", QL_TOKEN_DEL_PAREN_CLOSE},
    {"[", QL_TOKEN_DEL_BRACKET_OPEN},
    {"]", QL_TOKEN_DEL_BRACKET_CLOSE},
    {"{", QL_TOKEN_DEL_BRACE_OPEN},
    {"}", QL_TOKEN_DEL_BRACE_CLOSE},
    {",", QL_TOKEN_DEL_COMMA},
    {":", QL_TOKEN_DEL_COLON},
    {".", QL_TOKEN_DEL_PERIOD},
    {";", QL_TOKEN_DEL_SEMICOLON},
    {"=", QL_TOKEN_DEL_EQUAL},
};

static void lex_operator(ql_lexer_t *lex) {
    const unichar ahead[3] = {lex->chr0, lex->chr1, lex->chr2};
    for (const operator_spelling_t &op : operators) {
        size_t len = 0;
        while (len < 3 && op.text[len] != 0 && (byte)op.text[len] == ahead[len]) {
            len++;
        }
        if (len == 0 || op.text[len] != 0) {
            continue;
        }
        for (size_t i = 0; i < len; i++) {
            ql_lexer_next_char(lex);
        }
        lex->tok_kind = op.kind;
        switch (op.kind) {
            case QL_TOKEN_DEL_PAREN_OPEN:
            case QL_TOKEN_DEL_BRACKET_OPEN:
            case QL_TOKEN_DEL_BRACE_OPEN:
                if (lex->nested_bracket_level++ == 0) {
                    lex->bracket_open_line = lex->tok_line;
                }
                break;
            case QL_TOKEN_DEL_PAREN_CLOSE:
            case QL_TOKEN_DEL_BRACKET_CLOSE:
            case QL_TOKEN_DEL_BRACE_CLOSE:
                // A stray closer must not leave the level below 0, where no
                // newline would ever end a line again.
                if (lex->nested_bracket_level > 0) {
                    lex->nested_bracket_level -= 1;
                }
                break;
            default:
                break;
        }
        return;
    }
    // A lone "!" or a character Python has no use for.
    lex->tok_kind = QL_TOKEN_INVALID;
    ql_lexer_next_char(lex);
}

// ---- tokens ---------------------------------------------------------------------------

// Feeds ".format(" + the collected fields + ")" back as input.
static void start_fstring_injection(ql_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    lex->chr0_saved = lex->chr0;
    lex->chr1_saved = lex->chr1;
    lex->chr2_saved = lex->chr2;
    const char *args = lex->fstring_args.buf;
    lex->chr0 = (byte)args[0];
    lex->chr1 = (byte)args[1];
    lex->chr2 = (byte)args[2];
    lex->fstring_args_idx = 3;
}

void ql_lexer_to_next(ql_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && lex->fstring_args_idx == 0) {
        start_fstring_injection(lex);
    }

    vstr_reset(&lex->vstr);
    bool at_newline = ql_lexer_skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;
    // Past the final line feed there is no further line: the DEDENTs that
    // close the open blocks and END belong to the last line of the source,
    // so an error found there names a line the user can see.
    if (lex->chr0 == QL_LEXER_EOF && lex->line > 1) {
        lex->tok_line = lex->line - 1;
    }

    if (lex->emit_dent < 0) {
        lex->tok_kind = QL_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = QL_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (at_newline) {
        lex_newline(lex);
    } else if (lex->chr0 == QL_LEXER_EOF) {
        lex->tok_kind = QL_TOKEN_END;
        if (lex->nested_bracket_level > 0) {
            lex->tok_line = lex->bracket_open_line;
        }
    } else if (ql_lexer_at_string_start(lex)) {
        ql_lexer_lex_strings(lex);
    } else if (ql_char_is_name_start(lex->chr0)) {
        lex_name(lex);
    } else if (ql_char_is_digit(lex->chr0) || (lex->chr0 == '.' && ql_char_is_digit(lex->chr1))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

// ---- life cycle --------------------------------------------------------------------------

ql_lexer_t *ql_lexer_new(qstr source_name, ql_reader_t reader) {
    ql_lexer_t *lex = m_new_obj(ql_lexer_t);
    lex->source_name = source_name;
    lex->reader = reader;
    lex->line = 1;
    // Priming moves past three characters: start three columns early.
    lex->column = (size_t)1 - 3;
    lex->alloc_indent_level = QL_LEXER_INDENT_ALLOC_INIT;
    lex->num_indent_level = 1;
    lex->indent_level = m_new(uint16_t, QL_LEXER_INDENT_ALLOC_INIT);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, QL_LEXER_TOKEN_TEXT_INIT);
    vstr_init(&lex->fstring_args, 0);

    // Placeholders that are neither line feeds nor end of input.
    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    ql_lexer_next_char(lex);
    ql_lexer_next_char(lex);
    ql_lexer_next_char(lex);

    ql_lexer_to_next(lex);
    if (lex->tok_column != 1 && lex->tok_kind != QL_TOKEN_NEWLINE) {
        lex->tok_kind = QL_TOKEN_INDENT;
    }
    return lex;
}

ql_lexer_t *ql_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len) {
    ql_reader_t reader;
    ql_reader_new_mem(&reader, (const byte *)str, len, free_len);
    return ql_lexer_new(source_name, reader);
}

void ql_lexer_free(ql_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_del(uint16_t, lex->indent_level, lex->alloc_indent_level);
    m_del(ql_lexer_t, lex, 1);
}
