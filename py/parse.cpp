/*
 * Turns a lexer's tokens into a parse tree by running packed grammar tables over two heap stacks,
 * so rule nesting uses no C++ recursion. parse_all pops a rule, advances it and, when it needs a
 * child, pushes it back beneath that child; matched children leave nodes on the result stack, and
 * the parent collects them into one node after folding. A failed rule leaves a backtrack flag for
 * the rule below it. Struct nodes live in chunks that pass to the returned tree and are freed by
 * ql_parse_tree_clear. ql_parse takes over the lexer and frees it on return or raise.
 */
#include "py/parse.h"

#include <string.h>

#include "py/mem.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse_state.h"
#include "py/parsenum.h"
#include "py/parsenum_float.h"
#include "py/runtime_raise.h"

// Provided with the other exception operations: appends a traceback entry.
void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block);

static constexpr ql_grammar_t grammar = ql_grammar_pack();

static constexpr size_t RULE_STACK_INIT = 64;
static constexpr size_t RESULT_STACK_INIT = 32;
static constexpr size_t STACK_GROWTH = 16;
static constexpr size_t CHUNK_MIN = 16;
// Interned at once only when this short; longer texts are interned only if
// they already are, so long doc strings never fill the pool.
static constexpr size_t STRING_INTERN_MAX = 10;

static const uint16_t *rule_args(size_t rule_id) {
    size_t offset = grammar.rule_arg_offset_table[rule_id];
    // Table entries for these rules are stored less 256: an entry of 4 here means index 260. That
    // works only while the rules from this id on are exactly those with offsets above 255.
    if (rule_id >= QL_FIRST_RULE_WITH_OFFSET_ABOVE_255) {
        offset += 256;
    }
    return &grammar.rule_arg_combined_table[offset];
}

// ---- chunks ---------------------------------------------------------------------------

static void finish_chunk(ql_parser_t *parser) {
    ql_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    // used is read before next takes over the union. The shrink below may not move the chunk,
    // because nodes are held by address; whether it succeeds does not matter, as the address stays
    // the same.
    size_t used = chunk->union_.used;
    (void)m_renew_maybe(byte, chunk, sizeof(ql_parse_chunk_t) + used, false);
    chunk->alloc = used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

static void *parser_alloc(ql_parser_t *parser, size_t num_bytes) {
    ql_parse_chunk_t *chunk = parser->cur_chunk;
    // Grows only in place, as pointers to nodes inside are already held elsewhere. With alloc 16
    // and used 8, a request for 24 bytes asks for 40 bytes of data; if the block cannot grow, the
    // chunk is closed and a new one begun.
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        size_t grown = sizeof(ql_parse_chunk_t) + chunk->alloc + num_bytes;
        if (m_renew_maybe(byte, chunk, grown, false) != nullptr) {
            chunk->alloc += num_bytes;
        } else {
            finish_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_MIN ? num_bytes : CHUNK_MIN;
        chunk = (ql_parse_chunk_t *)m_malloc(sizeof(ql_parse_chunk_t) + alloc);
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    byte *p = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return p;
}

static size_t struct_bytes(size_t num_nodes) {
    return sizeof(ql_parse_node_struct_t) + num_nodes * sizeof(ql_parse_node_t);
}

void ql_parse_release_node(ql_parser_t *parser, ql_parse_node_t pn) {
    // Gives memory back only when pn is the last node in the open chunk, as a stack would; other
    // nodes stay until the tree is cleared. The caller must be done with pn, as the next
    // allocation can reuse its bytes.
    ql_parse_chunk_t *chunk = parser->cur_chunk;
    if (!ql_parse_node_is_struct(pn) || chunk == nullptr) {
        return;
    }
    size_t size = struct_bytes(ql_parse_node_struct_num_nodes(ql_parse_node_struct(pn)));
    if ((byte *)pn + size == chunk->data + chunk->union_.used) {
        chunk->union_.used -= size;
    }
}

void ql_parse_tree_clear(ql_parse_tree_t *tree) {
    ql_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        ql_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
}

// ---- the two stacks ---------------------------------------------------------------------

static void push_rule(ql_parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        size_t alloc = parser->rule_stack_alloc + STACK_GROWTH;
        parser->rule_stack = m_renew(ql_parse_rule_stack_t, parser->rule_stack, alloc);
        parser->rule_stack_alloc = alloc;
    }
    ql_parse_rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(ql_parser_t *parser, uint16_t arg) {
    push_rule(parser, parser->lexer->tok_line, arg & QL_RULE_ARG_ARG_MASK, 0);
}

ql_parse_node_t ql_parse_pop_result(ql_parser_t *parser) {
    return parser->result_stack[--parser->result_stack_top];
}

void ql_parse_push_result_node(ql_parser_t *parser, ql_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t alloc = parser->result_stack_alloc + STACK_GROWTH;
        parser->result_stack = m_renew(ql_parse_node_t, parser->result_stack, alloc);
        parser->result_stack_alloc = alloc;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

// Tries 64, 32, ... 2 entries.
static void *alloc_stack(size_t *alloc, size_t entry_size) {
    for (size_t n = *alloc;; n /= 2) {
        void *stack = m_malloc_maybe(m_array_bytes(n, entry_size));
        // Gives up after trying 2 entries and returns null, which ql_parse turns into a
        // MemoryError. *alloc gets the size really obtained, since the push functions and m_del
        // rely on it.
        if (stack != nullptr || n <= 2) {
            *alloc = n;
            return stack;
        }
    }
}

// ---- building nodes ---------------------------------------------------------------------

ql_parse_node_t ql_parse_make_struct_node(ql_parser_t *parser, size_t src_line, size_t kind, size_t num_nodes) {
    ql_parse_node_struct_t *pns = (ql_parse_node_struct_t *)parser_alloc(parser, struct_bytes(num_nodes));
    pns->source_line = (uint32_t)src_line;
    // The kind takes the low 8 bits and the child count the rest: kind 5 with 3 children is 5 + 3
    // * 256 = 773. The children are still unset, so the caller must fill them all.
    pns->kind_num_nodes = (uint32_t)(kind | num_nodes << 8);
    return (ql_parse_node_t)pns;
}

// A small int becomes a leaf and takes no chunk memory; another object goes into the single child
// of a const_object node. That child is a raw object, not a parse node, so a tree walk must test
// the kind first.
ql_parse_node_t ql_parse_make_const_node(ql_parser_t *parser, size_t src_line, ql_obj_t obj) {
    if (ql_obj_is_small_int(obj)) {
        return ql_parse_node_new_small_int(ql_obj_small_int_value(obj));
    }
    ql_parse_node_t pn = ql_parse_make_struct_node(parser, src_line, RULE_const_object, 1);
    ql_parse_node_struct(pn)->nodes[0] = obj;
    return pn;
}

// Copies the text, because it lies in the lexer's buffer, which serves later tokens too. The zero
// byte at the end is not counted in len.
static ql_obj_t new_str_obj(const ql_obj_type_t *type, const vstr_t *text) {
    byte *data = m_new_without_collect(byte, text->len + 1);
    memcpy(data, text->buf, text->len);
    data[text->len] = 0;
    ql_obj_str_t *s = m_new_obj(ql_obj_str_t);
    s->base.type = type;
    s->hash = qstr_compute_hash(data, text->len);
    s->len = text->len;
    s->data = data;
    return QL_OBJ_FROM_PTR(s);
}

static void push_result_token(ql_parser_t *parser, size_t rule_id) {
    ql_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    ql_parse_node_t pn;
    switch (lex->tok_kind) {
        case QL_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            ql_map_elem_t *elem = nullptr;
            // Only a name standing as an atom is replaced by its constant; in other rules the same
            // name stays an identifier, even if consts holds it.
            if (rule_id == RULE_atom) {
                elem = ql_map_lookup(&parser->consts, ql_obj_new_qstr(id), QL_MAP_LOOKUP);
            }
            pn = elem != nullptr ? ql_parse_make_const_node(parser, lex->tok_line, elem->value)
                                 : ql_parse_node_new_leaf(QL_PARSE_NODE_ID, id);
            break;
        }
        case QL_TOKEN_INTEGER:
            pn = ql_parse_make_const_node(parser, lex->tok_line, ql_parse_num_integer(text, len, 0, lex));
            break;
        case QL_TOKEN_FLOAT_OR_IMAG: {
            ql_obj_t o = ql_parse_num_decimal(text, len, true, false, lex);
            pn = ql_parse_make_struct_node(parser, lex->tok_line, RULE_const_object, 1);
            ql_parse_node_struct(pn)->nodes[0] = o;
            break;
        }
        case QL_TOKEN_STRING: {
            qstr q = len <= STRING_INTERN_MAX ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            pn = q != QL_QSTRnull ? ql_parse_node_new_leaf(QL_PARSE_NODE_STRING, q)
                                  : ql_parse_make_const_node(parser, lex->tok_line, new_str_obj(&ql_type_str, &lex->vstr));
            break;
        }
        case QL_TOKEN_BYTES:
            pn = ql_parse_make_const_node(parser, lex->tok_line, new_str_obj(&ql_type_bytes, &lex->vstr));
            break;
        default:
            pn = ql_parse_node_new_leaf(QL_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    ql_parse_push_result_node(parser, pn);
}

// Applies the structural simplifications and the folds, then builds a node
// of num_args children popped from the result stack.
static void push_result_rule(ql_parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    if (rule_id == RULE_atom_paren) {
        // Parentheses around one expression vanish; "()" stays.
        ql_parse_node_t pn = ql_parse_peek_result(parser, 0);
        // Returning leaves the inner result where it is, so (x) becomes plain x; a null, from
        // empty parentheses, or a testlist_comp goes on to get its atom_paren node.
        if (!ql_parse_node_is_null(pn) && !ql_parse_node_is_struct_kind(pn, RULE_testlist_comp)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp) {
        ql_parse_node_t pn = ql_parse_peek_result(parser, 0);
        if (ql_parse_node_is_struct_kind(pn, RULE_testlist_comp_3b)) {
            // One item and a trailing comma.
            ql_parse_pop_result(parser);
            // Dropping the comma's node leaves a testlist_comp with one child, which keeps (x,)
            // apart from (x).
            num_args--;
        } else if (ql_parse_node_is_struct_kind(pn, RULE_testlist_comp_3c)) {
            // Three or more items: the list node, pushed twice, already
            // holds the first item; relabel it and keep one copy.
            ql_parse_pop_result(parser);
            ql_parse_node_struct_t *pns = ql_parse_node_struct(pn);
            pns->kind_num_nodes = (pns->kind_num_nodes & ~0xFFu) | RULE_testlist_comp;
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // The first item sits just below, parsed by the enclosing rule.
        num_args++;
    }

    // A fold that returns true has dealt with the children itself, so no node is built. The
    // logical fold runs first and gets num_args by address, so the count it leaves is the one used
    // by the later folds and the node.
    if (ql_parse_fold_logical(parser, rule_id, &num_args) || ql_parse_fold_numbers(parser, rule_id, num_args) ||
        ql_parse_fold_const_declaration(parser, rule_id) || ql_parse_fold_tuple(parser, rule_id, num_args)) {
        return;
    }

    ql_parse_node_t pn = ql_parse_make_struct_node(parser, src_line, rule_id, num_args);
    ql_parse_node_struct_t *pns = ql_parse_node_struct(pn);
    for (size_t i = num_args; i > 0; i--) {
        pns->nodes[i - 1] = ql_parse_pop_result(parser);
    }
    if (rule_id == RULE_testlist_comp_3c) {
        // The enclosing testlist_comp expects two results.
        ql_parse_push_result_node(parser, pn);
    }
    ql_parse_push_result_node(parser, pn);
}

// A lone constant statement, doc strings included, generates no code.
static bool is_lone_constant_statement(const ql_parser_t *parser, size_t rule_id) {
    // The top result is what follows the expression, and the one below is the expression itself; a
    // null on top means nothing follows. Single input keeps its constant statements.
    if (parser->input_kind == QL_PARSE_SINGLE_INPUT || rule_id != RULE_expr_stmt ||
        !ql_parse_node_is_null(ql_parse_peek_result(parser, 0))) {
        return false;
    }
    ql_parse_node_t pn = ql_parse_peek_result(parser, 1);
    // An identifier does not count: evaluating it can raise NameError, so it must stay.
    return (ql_parse_node_is_leaf(pn) && !ql_parse_node_is_id(pn)) ||
           ql_parse_node_is_struct_kind(pn, RULE_const_object);
}

// All arguments of an and-rule matched.
static void finish_and_rule(ql_parser_t *parser, size_t src_line, size_t rule_id) {
    uint8_t act = grammar.rule_act_table[rule_id];
    const uint16_t *args = rule_args(rule_id);
    size_t n = act & QL_RULE_N_ARGS_MASK;

    if (is_lone_constant_statement(parser, rule_id)) {
        // The expression and the null both go, and a childless pass_stmt takes their place, so the
        // enclosing rule still finds one result.
        ql_parse_pop_result(parser);
        ql_parse_pop_result(parser);
        push_result_rule(parser, src_line, RULE_pass_stmt, 0);
        return;
    }

    // One result per rule argument and per NAME token.
    size_t num_results = 0;
    // Tokens other than NAME leave nothing on the result stack: a rule made of another token, a
    // NAME and a child rule has 2 results, not 3.
    for (size_t x = 0; x < n; x++) {
        bool is_token = (args[x] & QL_RULE_ARG_KIND_MASK) == QL_RULE_ARG_TOK;
        num_results += !is_token || (args[x] & QL_RULE_ARG_ARG_MASK) == QL_TOKEN_NAME;
    }
    size_t num_not_null = 0;
    for (size_t x = 0; x < num_results; x++) {
        num_not_null += !ql_parse_node_is_null(ql_parse_peek_result(parser, x));
    }

    // The only child present stands in for the whole node. The nulls around it must be popped too,
    // or the parent would take them for its own results.
    if (num_not_null == 1 && (act & QL_RULE_PASS)) {
        ql_parse_node_t keep = QL_PARSE_NODE_NULL;
        for (size_t x = 0; x < num_results; x++) {
            ql_parse_node_t pn = ql_parse_pop_result(parser);
            if (!ql_parse_node_is_null(pn)) {
                keep = pn;
            }
        }
        ql_parse_push_result_node(parser, keep);
        return;
    }
    // This null is pushed last and so becomes the node's last child, one more than the rule itself
    // produced.
    if (act & QL_RULE_EXTRA) {
        ql_parse_push_result_node(parser, QL_PARSE_NODE_NULL);
        num_results++;
    }
    push_result_rule(parser, src_line, rule_id, num_results);
}

// ---- errors -----------------------------------------------------------------------------

void ql_parse_raise_syntax_error(ql_parser_t *parser, const ql_obj_type_t *type, ql_rom_error_text_t msg,
                                 size_t line) {
    ql_obj_t exc = ql_obj_new_exception_msg(type, msg);
    ql_obj_exception_add_traceback(exc, parser->lexer->source_name, line, QL_QSTRnull);
    ql_raise_obj(exc);
}

QL_NORETURN static void raise_at_current_token(ql_parser_t *parser) {
    ql_lexer_t *lex = parser->lexer;
    if (lex->tok_kind == QL_TOKEN_INDENT) {
        ql_parse_raise_syntax_error(parser, &ql_type_IndentationError, QL_ERROR_TEXT("unexpected indent"),
                                    lex->tok_line);
    }
    if (lex->tok_kind == QL_TOKEN_DEDENT_MISMATCH) {
        ql_parse_raise_syntax_error(parser, &ql_type_IndentationError,
                                    QL_ERROR_TEXT("unindent doesn't match any outer indent level"), lex->tok_line);
    }
    ql_parse_raise_syntax_error(parser, &ql_type_SyntaxError, QL_ERROR_TEXT("invalid syntax"), lex->tok_line);
}

// ---- the main loop ------------------------------------------------------------------------

static void free_lexer_on_jump(void *node) {
    // node points at the free_lexer member inside the parser, so stepping back by its offset gives
    // the parser itself.
    ql_parser_t *parser = (ql_parser_t *)((byte *)node - offsetof(ql_parser_t, free_lexer));
    ql_lexer_free(parser->lexer);
}

static void parse_all(ql_parser_t *parser) {
    ql_lexer_t *lex = parser->lexer;
    // Set when the rule popped last has failed; the rule below it then reads this as the fate of
    // its own argument i - 1.
    bool backtrack = false;

    while (parser->rule_stack_top > 0) {
        // Taken by value, as the pushes below reuse this slot and may move the whole stack.
        ql_parse_rule_stack_t rs = parser->rule_stack[--parser->rule_stack_top];
        size_t rule_id = rs.rule_id;
        size_t src_line = rs.src_line;
        size_t i = rs.arg_i;
        uint8_t act = grammar.rule_act_table[rule_id];
        size_t n = act & QL_RULE_N_ARGS_MASK;
        const uint16_t *args = rule_args(rule_id);

        switch (act & QL_RULE_KIND_MASK) {
            case QL_RULE_OR: {
                if (i > 0 && !backtrack) {
                    break; // an alternative has succeeded
                }
                backtrack = false;
                bool entered = false;
                for (; i < n && !entered; i++) {
                    uint16_t arg = args[i];
                    if ((arg & QL_RULE_ARG_KIND_MASK) == QL_RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & QL_RULE_ARG_ARG_MASK)) {
                            push_result_token(parser, rule_id);
                            ql_lexer_to_next(lex);
                            entered = true;
                        }
                    } else {
                        // The last alternative runs without this rule beneath it: its success or
                        // failure is then the or-rule's own and goes straight to the parent.
                        if (i + 1 < n) {
                            push_rule(parser, src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(parser, arg);
                        entered = true;
                    }
                }
                backtrack = !entered;
                break;
            }

            case QL_RULE_AND: {
                if (backtrack) {
                    // A missing optional child is replaced by a null, which keeps the number of
                    // results that finish_and_rule counts. If the first argument fails, i is 1 and
                    // that is no error yet: the flag stays set and the parent may try something
                    // else.
                    if ((args[i - 1] & QL_RULE_ARG_KIND_MASK) != QL_RULE_ARG_OPT_RULE) {
                        if (i > 1) {
                            raise_at_current_token(parser); // tokens were consumed
                        }
                        break; // the rule fails
                    }
                    ql_parse_push_result_node(parser, QL_PARSE_NODE_NULL);
                    backtrack = false;
                }
                bool entered = false;
                for (; i < n && !entered; i++) {
                    uint16_t arg = args[i];
                    if ((arg & QL_RULE_ARG_KIND_MASK) == QL_RULE_ARG_TOK) {
                        ql_token_kind_t tok = (ql_token_kind_t)(arg & QL_RULE_ARG_ARG_MASK);
                        if (lex->tok_kind != tok) {
                            // A mismatch on the first argument lets the parent try another rule;
                            // after that the rule is committed, as the lexer is not moved back.
                            if (i > 0) {
                                raise_at_current_token(parser);
                            }
                            backtrack = true;
                            break;
                        }
                        if (tok == QL_TOKEN_NAME) {
                            push_result_token(parser, rule_id);
                        }
                        ql_lexer_to_next(lex);
                    } else {
                        // Pushed before the child, so that it is popped again once the child is
                        // done and goes on from i + 1. It keeps its own src_line for the node.
                        push_rule(parser, src_line, rule_id, i + 1);
                        push_rule_from_arg(parser, arg);
                        entered = true;
                    }
                }
                if (!entered && !backtrack) {
                    finish_and_rule(parser, src_line, rule_id);
                }
                break;
            }

            case QL_RULE_LIST: {
                // A shape of 2 means items without separators, 1 means each separator needs an
                // item after it, and otherwise a trailing separator is allowed. With separators,
                // even i are items and odd i are separators.
                size_t shape = n;
                bool trailing_separator = false;
                // Separators matched by a rule leave results of their own, while separator tokens
                // do not; the count at the end depends on this.
                bool rule_separator = shape != 2 && (args[1] & QL_RULE_ARG_KIND_MASK) != QL_RULE_ARG_TOK;
                // Set when the list has ended; otherwise it has failed (backtrack
                // stays set) or is waiting for a child rule.
                bool ended = false;
                for (;;) {
                    if (backtrack) {
                        // Element i - 1 failed: items are the even elements.
                        if (i == 1) {
                            break; // the first item: the list fails
                        }
                        backtrack = false;
                        if (shape != 2 && (i & 1) == 1) {
                            if (shape == 1) {
                                raise_at_current_token(parser); // nothing after a separator
                            }
                            trailing_separator = true;
                        }
                        ended = true;
                        break;
                    }
                    uint16_t arg = args[shape == 2 ? 0 : (i & 1)];
                    if ((arg & QL_RULE_ARG_KIND_MASK) == QL_RULE_ARG_TOK) {
                        if (lex->tok_kind != (arg & QL_RULE_ARG_ARG_MASK)) {
                            // With i moved on, a token that does not match looks just like a
                            // failed child rule, so the branch above handles both.
                            backtrack = true;
                            i++;
                            continue;
                        }
                        if (shape == 2 || (i & 1) == 0) {
                            push_result_token(parser, rule_id);
                        }
                        ql_lexer_to_next(lex);
                        i++;
                    } else {
                        push_rule(parser, src_line, rule_id, i + 1);
                        push_rule_from_arg(parser, arg);
                        break;
                    }
                }
                if (ended) {
                    // Element i - 1 failed, so i - 1 elements matched. For "a, b, c" with token
                    // separators that is 5, and (5 + 1) / 2 gives 3 items; for "a," it is 2, which
                    // gives 1.
                    size_t num = i - 1;
                    if (shape != 2 && !rule_separator) {
                        num = (num + 1) / 2;
                    }
                    // One item alone stays on the stack without a list node; after a trailing
                    // separator it gets the node, so that "x," differs from "x".
                    if (num > 1 || trailing_separator) {
                        push_result_rule(parser, src_line, rule_id, num);
                    }
                }
                break;
            }

            default:
                break; // const_object is never entered
        }
    }

    // The start rule can succeed with tokens left over, so the end token is checked as well.
    if (backtrack || lex->tok_kind != QL_TOKEN_END || parser->result_stack_top == 0) {
        raise_at_current_token(parser);
    }
}

ql_parse_tree_t ql_parse(ql_lexer_t *lex, ql_parse_input_kind_t input_kind) {
    ql_parser_t parser;
    parser.lexer = lex;
    parser.input_kind = input_kind;
    parser.tree.root = QL_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    parser.rule_stack_top = 0;
    parser.result_stack_top = 0;
    parser.rule_stack = nullptr;
    parser.result_stack = nullptr;
    ql_map_init(&parser.consts, 0);
    // Registered before the allocations and the parse, which can raise, so that the lexer is freed
    // then too. The callback node lies in parser, so it must be popped before this frame ends.
    nlr_push_jump_callback(&parser.free_lexer, free_lexer_on_jump);

    parser.rule_stack_alloc = RULE_STACK_INIT;
    parser.rule_stack = (ql_parse_rule_stack_t *)alloc_stack(&parser.rule_stack_alloc, sizeof(ql_parse_rule_stack_t));
    parser.result_stack_alloc = RESULT_STACK_INIT;
    parser.result_stack = (ql_parse_node_t *)alloc_stack(&parser.result_stack_alloc, sizeof(ql_parse_node_t));
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        ql_raise_msg(&ql_type_MemoryError, QL_ERROR_TEXT("Unable to init parser"));
    }

    // Indexed by input_kind, so the order here must match the values of ql_parse_input_kind_t.
    static constexpr ql_rule_id_t start_rules[] = {RULE_single_input, RULE_file_input, RULE_eval_input};
    push_rule(&parser, lex->tok_line, start_rules[input_kind], 0);
    parse_all(&parser);

    parser.tree.root = ql_parse_pop_result(&parser);
    // Without this the open chunk would not be in the tree's list, and ql_parse_tree_clear would
    // miss it.
    finish_chunk(&parser);
    ql_map_deinit(&parser.consts);
    m_del(ql_parse_rule_stack_t, parser.rule_stack, parser.rule_stack_alloc);
    m_del(ql_parse_node_t, parser.result_stack, parser.result_stack_alloc);
    // Passing true runs the callback as well as removing it, which frees the lexer on the normal
    // way out.
    nlr_pop_jump_callback(true);
    return parser.tree;
}
