// The lexer: source bytes to Python tokens, pulled one at a time.
//
// The parser calls ql_lexer_to_next whenever it has used the current token,
// which always sits in the record (tok_kind, tok_line, tok_column, vstr).
// Three characters of look-ahead, raw bytes (UTF-8 passes through undecoded).
// Indentation becomes INDENT / DEDENT tokens, adjacent string literals are
// joined into one token, and an f-string is rewritten into a call of
// str.format by feeding the collected field expressions back as input.
//
// Lexical errors never raise: they come out as the error kinds below and the
// parser turns them into SyntaxError or IndentationError.  The one exception
// is a \N{...} escape, which raises NotImplementedError at once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

// The numbering is fixed: the grammar tables and the compiler refer to
// these values, and the compiler maps operator blocks to binary operations
// by subtraction (see the static_asserts in lexer.cpp).
enum ql_token_kind_t : uint8_t {
    QL_TOKEN_END,
    QL_TOKEN_INVALID,
    QL_TOKEN_DEDENT_MISMATCH,
    QL_TOKEN_LONELY_STRING_OPEN,
    QL_TOKEN_MALFORMED_FSTRING, // reserved; never produced
    QL_TOKEN_NEWLINE,
    QL_TOKEN_INDENT,
    QL_TOKEN_DEDENT,
    QL_TOKEN_NAME,
    QL_TOKEN_INTEGER,
    QL_TOKEN_FLOAT_OR_IMAG,
    QL_TOKEN_STRING,
    QL_TOKEN_BYTES,
    QL_TOKEN_ELLIPSIS,

    // Keywords, in the byte order of their spellings.
    QL_TOKEN_KW_FALSE,
    QL_TOKEN_KW_NONE,
    QL_TOKEN_KW_TRUE,
    QL_TOKEN_KW___DEBUG__,
    QL_TOKEN_KW_AND,
    QL_TOKEN_KW_AS,
    QL_TOKEN_KW_ASSERT,
    QL_TOKEN_KW_ASYNC,
    QL_TOKEN_KW_AWAIT,
    QL_TOKEN_KW_BREAK,
    QL_TOKEN_KW_CLASS,
    QL_TOKEN_KW_CONTINUE,
    QL_TOKEN_KW_DEF,
    QL_TOKEN_KW_DEL,
    QL_TOKEN_KW_ELIF,
    QL_TOKEN_KW_ELSE,
    QL_TOKEN_KW_EXCEPT,
    QL_TOKEN_KW_FINALLY,
    QL_TOKEN_KW_FOR,
    QL_TOKEN_KW_FROM,
    QL_TOKEN_KW_GLOBAL,
    QL_TOKEN_KW_IF,
    QL_TOKEN_KW_IMPORT,
    QL_TOKEN_KW_IN,
    QL_TOKEN_KW_IS,
    QL_TOKEN_KW_LAMBDA,
    QL_TOKEN_KW_NONLOCAL,
    QL_TOKEN_KW_NOT,
    QL_TOKEN_KW_OR,
    QL_TOKEN_KW_PASS,
    QL_TOKEN_KW_RAISE,
    QL_TOKEN_KW_RETURN,
    QL_TOKEN_KW_TRY,
    QL_TOKEN_KW_WHILE,
    QL_TOKEN_KW_WITH,
    QL_TOKEN_KW_YIELD,

    QL_TOKEN_OP_ASSIGN, // :=
    QL_TOKEN_OP_TILDE,

    // Comparisons, in the order of the comparison operations.
    QL_TOKEN_OP_LESS,
    QL_TOKEN_OP_MORE,
    QL_TOKEN_OP_DBL_EQUAL,
    QL_TOKEN_OP_LESS_EQUAL,
    QL_TOKEN_OP_MORE_EQUAL,
    QL_TOKEN_OP_NOT_EQUAL,

    // Binary operators, in the order of the binary operations.
    QL_TOKEN_OP_PIPE,
    QL_TOKEN_OP_CARET,
    QL_TOKEN_OP_AMPERSAND,
    QL_TOKEN_OP_DBL_LESS,
    QL_TOKEN_OP_DBL_MORE,
    QL_TOKEN_OP_PLUS,
    QL_TOKEN_OP_MINUS,
    QL_TOKEN_OP_STAR,
    QL_TOKEN_OP_AT,
    QL_TOKEN_OP_DBL_SLASH,
    QL_TOKEN_OP_SLASH,
    QL_TOKEN_OP_PERCENT,
    QL_TOKEN_OP_DBL_STAR,

    // Augmented assignments, in the same order as the binary operators.
    QL_TOKEN_DEL_PIPE_EQUAL,
    QL_TOKEN_DEL_CARET_EQUAL,
    QL_TOKEN_DEL_AMPERSAND_EQUAL,
    QL_TOKEN_DEL_DBL_LESS_EQUAL,
    QL_TOKEN_DEL_DBL_MORE_EQUAL,
    QL_TOKEN_DEL_PLUS_EQUAL,
    QL_TOKEN_DEL_MINUS_EQUAL,
    QL_TOKEN_DEL_STAR_EQUAL,
    QL_TOKEN_DEL_AT_EQUAL,
    QL_TOKEN_DEL_DBL_SLASH_EQUAL,
    QL_TOKEN_DEL_SLASH_EQUAL,
    QL_TOKEN_DEL_PERCENT_EQUAL,
    QL_TOKEN_DEL_DBL_STAR_EQUAL,

    QL_TOKEN_DEL_PAREN_OPEN,
    QL_TOKEN_DEL_PAREN_CLOSE,
    QL_TOKEN_DEL_BRACKET_OPEN,
    QL_TOKEN_DEL_BRACKET_CLOSE,
    QL_TOKEN_DEL_BRACE_OPEN,
    QL_TOKEN_DEL_BRACE_CLOSE,
    QL_TOKEN_DEL_COMMA,
    QL_TOKEN_DEL_COLON,
    QL_TOKEN_DEL_PERIOD,
    QL_TOKEN_DEL_SEMICOLON,
    QL_TOKEN_DEL_EQUAL,
    QL_TOKEN_DEL_MINUS_MORE, // ->

    QL_TOKEN_NUMBER_OF,
};

// The lexer record, on the garbage-collected heap.
struct ql_lexer_t {
    qstr source_name; // for tracebacks
    ql_reader_t reader;

    // The current character and two of look-ahead: bytes, QL_LEXER_EOF, or
    // (while f-string arguments are fed back) the end-of-injection mark.
    unichar chr0, chr1, chr2;
    // The real input's look-ahead, kept while f-string arguments are fed.
    unichar chr0_saved, chr1_saved, chr2_saved;

    size_t line;   // of chr0, from 1
    size_t column; // of chr0, from 1; tab stops every 8 columns

    // Pending indentation tokens: > 0 INDENTs, < 0 DEDENTs still to emit.
    intptr_t emit_dent;
    // Depth of open ( [ {: inside brackets a newline is white space.
    intptr_t nested_bracket_level;
    // The line of the outermost bracket still open: the input ending inside
    // brackets is reported there, where the unclosed bracket is.
    size_t bracket_open_line;

    // Indentation stack of widths (column - 1); indent_level[0] is 0.
    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;

    size_t tok_line;
    size_t tok_column;
    ql_token_kind_t tok_kind;
    // NAME: the identifier; INTEGER / FLOAT_OR_IMAG: the literal without "_"
    // and with "E" as "e"; STRING: the value in UTF-8; BYTES: the bytes.
    // Empty for every other kind.
    vstr_t vstr;

    // ".format(" and the collected field expressions of the f-string just
    // lexed; fstring_args_idx is 0 while collecting and otherwise the index
    // of the next byte to feed back as input.
    vstr_t fstring_args;
    size_t fstring_args_idx;
};

// Allocates the lexer over reader, which it then owns, and reads the first
// token.  A first token that is not in column 1 (nor a NEWLINE) is turned
// into INDENT so that an indented first line fails as an unexpected indent.
// Should reading that token raise, the reader stays the caller's to close.
ql_lexer_t *ql_lexer_new(qstr source_name, ql_reader_t reader);
// A lexer over len bytes at str; free_len as for ql_reader_new_mem.
ql_lexer_t *ql_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len);
// A lexer over a file of the virtual file system, named after it; raises
// OSError when the file cannot be read.  Defined with the file reader.
ql_lexer_t *ql_lexer_new_from_file(qstr filename);

void ql_lexer_to_next(ql_lexer_t *lex);

// Closes the reader and frees the record and its buffers; null is allowed.
void ql_lexer_free(ql_lexer_t *lex);
