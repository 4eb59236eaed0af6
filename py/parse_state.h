// The parser's working record, shared by the files of the parser.
#pragma once

#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"

// rule_id and src_line share one word.
struct ql_parse_rule_stack_t {
    size_t src_line : 24;
    size_t rule_id : 8;
    size_t arg_i;
};

struct ql_parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    ql_parse_rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    ql_parse_node_t *result_stack;

    ql_lexer_t *lexer;
    ql_parse_input_kind_t input_kind;
    ql_parse_tree_t tree;
    ql_parse_chunk_t *cur_chunk;
    // const() names of this parse: qstr -> object.
    ql_map_t consts;
    // Frees the lexer when an exception leaves the parse.
    nlr_jump_callback_node_t free_lexer;
};

// The result pos entries below the top (0 is the top).
inline ql_parse_node_t ql_parse_peek_result(const ql_parser_t *parser, size_t pos) {
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}
ql_parse_node_t ql_parse_pop_result(ql_parser_t *parser);
void ql_parse_push_result_node(ql_parser_t *parser, ql_parse_node_t pn);
// A struct node whose children the caller fills in.
ql_parse_node_t ql_parse_make_struct_node(ql_parser_t *parser, size_t src_line, size_t kind, size_t num_nodes);
// A small-int leaf when obj is a small int, else a RULE_const_object node.
ql_parse_node_t ql_parse_make_const_node(ql_parser_t *parser, size_t src_line, ql_obj_t obj);
// Gives back the memory of pn when it is the struct node last carved.
void ql_parse_release_node(ql_parser_t *parser, ql_parse_node_t pn);

// The simplifications tried before a struct node is built; each returns
// true when it has left the rule's result on the stack itself.  The
// logical fold may instead only drop operands, shrinking *num_args.
bool ql_parse_fold_logical(ql_parser_t *parser, size_t rule_id, size_t *num_args);
bool ql_parse_fold_numbers(ql_parser_t *parser, size_t rule_id, size_t num_args);
bool ql_parse_fold_const_declaration(ql_parser_t *parser, size_t rule_id);
bool ql_parse_fold_tuple(ql_parser_t *parser, size_t rule_id, size_t num_args);

// Raises SyntaxError with msg, located at line of the parser's source.
QL_NORETURN void ql_parse_raise_syntax_error(ql_parser_t *parser, const ql_obj_type_t *type, ql_rom_error_text_t msg,
                                             size_t line);

// The value of errno.<name>, when the errno module has that constant.
bool ql_parse_errno_lookup(qstr name, ql_int_t *value);
