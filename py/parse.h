// The parser: tokens to a compact parse tree, constants already folded.
//
// One loop with an explicit rule stack walks the grammar (py/grammar.h) with
// one token of look-ahead and limited backtracking, so nesting depth costs
// heap, never C stack.  While building, single-child rules collapse,
// redundant parentheses vanish, constant number and logical expressions
// are folded, constant tuples become objects, const() declarations are
// recorded and substituted, errno.NAME becomes its number and lone
// constant statements (doc strings) become pass.
#pragma once

#include <stddef.h>

#include "py/lexer.h"
#include "py/parsenode.h"

enum ql_parse_input_kind_t : uint8_t {
    QL_PARSE_SINGLE_INPUT = 0, // one interactive statement
    QL_PARSE_FILE_INPUT = 1,   // a module
    QL_PARSE_EVAL_INPUT = 2,   // an expression
};

// Struct nodes live in chunks carved sequentially.  `used` counts while the
// chunk is filled; once finished it is shrunk to that size and `next` links
// it into the tree's chain.
struct ql_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        ql_parse_chunk_t *next;
    } union_;
    byte data[];
};

struct ql_parse_tree_t {
    ql_parse_node_t root;
    ql_parse_chunk_t *chunk;
};

// Takes ownership of lex and frees it on every exit, also by exception.
// Raises SyntaxError or IndentationError located at the offending token.
ql_parse_tree_t ql_parse(ql_lexer_t *lex, ql_parse_input_kind_t input_kind);
// Frees every chunk of the tree.
void ql_parse_tree_clear(ql_parse_tree_t *tree);
