// Folding while the tree is built: logical and numeric constants, errno
// names, const() declarations and constant tuples.
#include <string.h>

#include "py/nlr.h"
#include "py/objint.h"
#include "py/parse_state.h"
#include "py/runtime.h"

// The operands of the node being built: the top num_args results, first
// operand first.
static ql_parse_node_t *operands(ql_parser_t *parser, size_t num_args) {
    return &parser->result_stack[parser->result_stack_top - num_args];
}

static void replace_operands(ql_parser_t *parser, size_t num_args, ql_parse_node_t pn) {
    parser->result_stack_top -= num_args;
    ql_parse_push_result_node(parser, pn);
}

// ---- or / and / not -------------------------------------------------------------------------

bool ql_parse_fold_logical(ql_parser_t *parser, size_t rule_id, size_t *num_args) {
    if (rule_id == RULE_not_test_2) {
        ql_parse_node_t pn = ql_parse_peek_result(parser, 0);
        ql_token_kind_t result;
        if (ql_parse_node_is_const_false(pn)) {
            result = QL_TOKEN_KW_TRUE;
        } else if (ql_parse_node_is_const_true(pn)) {
            result = QL_TOKEN_KW_FALSE;
        } else {
            return false;
        }
        replace_operands(parser, 1, ql_parse_node_new_leaf(QL_PARSE_NODE_TOKEN, result));
        return true;
    }
    if (rule_id != RULE_or_test && rule_id != RULE_and_test) {
        return false;
    }
    // "or" drops false constants and stops at a true one; "and" the reverse.
    bool (*is_neutral)(ql_parse_node_t) =
        rule_id == RULE_or_test ? ql_parse_node_is_const_false : ql_parse_node_is_const_true;
    bool (*is_deciding)(ql_parse_node_t) =
        rule_id == RULE_or_test ? ql_parse_node_is_const_true : ql_parse_node_is_const_false;
    ql_parse_node_t *ops = operands(parser, *num_args);
    size_t kept = 0;
    for (size_t i = 0; i < *num_args; i++) {
        ql_parse_node_t pn = ops[i];
        if (i + 1 < *num_args && is_neutral(pn)) {
            continue;
        }
        ops[kept++] = pn;
        if (is_deciding(pn)) {
            break;
        }
    }
    parser->result_stack_top -= *num_args - kept;
    *num_args = kept;
    return kept == 1;
}

// ---- numbers ------------------------------------------------------------------------------------

// An int power or left shift can make a result of any size from a short
// text, and computing it can take minutes: past this many bits the
// expression is left for run time, where it costs only if it runs.  Other
// operations give results no larger than their operands together.
constexpr size_t FOLD_MAX_INT_BITS = 4096;

static bool is_int(ql_obj_t o) { return ql_obj_is_small_int(o) || ql_obj_is_exact_type(o, &ql_type_int); }

// Bits of the magnitude.
static size_t int_bits(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        ql_int_t v = ql_obj_small_int_value(o);
        ql_uint_t magnitude = v < 0 ? 0 - (ql_uint_t)v : (ql_uint_t)v;
        size_t bits = 0;
        while (magnitude != 0) {
            bits++;
            magnitude >>= 1;
        }
        return bits;
    }
    return mpz_bit_length(&((const ql_obj_int_t *)QL_OBJ_TO_PTR(o))->mpz);
}

static bool result_is_bounded(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    if ((op != QL_BINARY_OP_POWER && op != QL_BINARY_OP_LSHIFT) || !is_int(lhs) || !is_int(rhs)) {
        return true;
    }
    if (!ql_obj_is_small_int(rhs)) {
        return false;
    }
    ql_int_t count = ql_obj_small_int_value(rhs);
    if (count <= 0) {
        return true; // a float, an error or a result no larger than lhs
    }
    size_t bits = int_bits(lhs);
    if (op == QL_BINARY_OP_LSHIFT) {
        return bits + (size_t)count <= FOLD_MAX_INT_BITS;
    }
    // |lhs| ** count has more than (bits - 1) * count bits.
    return bits <= 1 || (size_t)count <= FOLD_MAX_INT_BITS / (bits - 1);
}

// lhs op rhs, or false when it raises (division by zero, a negative shift,
// an unsupported operator, no memory) or gives a complex number: then the
// expression is left for run time.
static bool try_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs, ql_obj_t *result) {
    if (!result_is_bounded(op, lhs, rhs)) {
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *result = ql_binary_op(op, lhs, rhs);
        nlr_pop();
        return !ql_obj_is_type(*result, &ql_type_complex);
    }
    return false;
}

static bool try_unary_op(ql_unary_op_t op, ql_obj_t operand, ql_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *result = ql_unary_op(op, operand);
        nlr_pop();
        return true;
    }
    return false;
}


// Operand, operator token, operand, ... as in shift_expr, arith_expr, term.
static bool fold_operator_list(ql_parse_node_t *ops, size_t num_args, ql_obj_t *value) {
    if (!ql_parse_node_get_number_maybe(ops[0], value)) {
        return false;
    }
    for (size_t i = 1; i + 1 < num_args; i += 2) {
        ql_obj_t rhs;
        if (!ql_parse_node_get_number_maybe(ops[i + 1], &rhs)) {
            return false;
        }
        // Operator tokens are numbered as the binary operations, offset by 36.
        ql_binary_op_t op = (ql_binary_op_t)(ql_parse_node_leaf_arg(ops[i]) - 36);
        if (!try_binary_op(op, *value, rhs, value)) {
            return false;
        }
    }
    return true;
}
static_assert(QL_TOKEN_OP_PLUS - 36 == QL_BINARY_OP_ADD && QL_TOKEN_OP_DBL_SLASH - 36 == QL_BINARY_OP_FLOOR_DIVIDE);

// The same operator between every operand, as in expr, xor_expr, and_expr,
// power.
static bool fold_same_operator(ql_parse_node_t *ops, size_t num_args, ql_binary_op_t op, ql_obj_t *value) {
    if (!ql_parse_node_get_number_maybe(ops[0], value)) {
        return false;
    }
    for (size_t i = 1; i < num_args; i++) {
        ql_obj_t rhs;
        if (!ql_parse_node_get_number_maybe(ops[i], &rhs) || !try_binary_op(op, *value, rhs, value)) {
            return false;
        }
    }
    return true;
}

static bool fold_unary(ql_parse_node_t *ops, ql_obj_t *value) {
    ql_obj_t operand;
    if (!ql_parse_node_get_number_maybe(ops[1], &operand)) {
        return false;
    }
    ql_unary_op_t op;
    if (ql_parse_node_is_token_kind(ops[0], QL_TOKEN_OP_PLUS)) {
        op = QL_UNARY_OP_POSITIVE;
    } else if (ql_parse_node_is_token_kind(ops[0], QL_TOKEN_OP_MINUS)) {
        op = QL_UNARY_OP_NEGATIVE;
    } else if (is_int(operand)) {
        op = QL_UNARY_OP_INVERT;
    } else {
        return false;
    }
    return try_unary_op(op, operand, value);
}

// errno.NAME.
static bool fold_module_constant(ql_parse_node_t *ops, ql_obj_t *value) {
    if (!ql_parse_node_is_id(ops[0]) || ql_parse_node_leaf_arg(ops[0]) != QL_QSTR_errno ||
        !ql_parse_node_is_struct_kind(ops[1], RULE_trailer_period)) {
        return false;
    }
    ql_parse_node_t attr = ql_parse_node_struct(ops[1])->nodes[0];
    ql_int_t number;
    if (!ql_parse_errno_lookup((qstr)ql_parse_node_leaf_arg(attr), &number)) {
        return false;
    }
    *value = ql_obj_new_small_int(number);
    return true;
}

bool ql_parse_fold_numbers(ql_parser_t *parser, size_t rule_id, size_t num_args) {
    static constexpr struct {
        uint8_t rule_id;
        ql_binary_op_t op;
    } same_operator_rules[] = {
        {RULE_expr, QL_BINARY_OP_OR},
        {RULE_xor_expr, QL_BINARY_OP_XOR},
        {RULE_and_expr, QL_BINARY_OP_AND},
        {RULE_power, QL_BINARY_OP_POWER},
    };
    ql_parse_node_t *ops = operands(parser, num_args);
    ql_obj_t value;
    bool folded = false;
    switch (rule_id) {
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term:
            folded = fold_operator_list(ops, num_args, &value);
            break;
        case RULE_factor_2:
            folded = fold_unary(ops, &value);
            break;
        case RULE_atom_expr_normal:
            folded = num_args == 2 && fold_module_constant(ops, &value);
            break;
        default:
            for (const auto &r : same_operator_rules) {
                if (r.rule_id == rule_id) {
                    folded = fold_same_operator(ops, num_args, r.op, &value);
                }
            }
            break;
    }
    if (!folded) {
        return false;
    }
    for (size_t i = num_args; i > 0; i--) {
        ql_parse_release_node(parser, ops[i - 1]);
    }
    replace_operands(parser, num_args, ql_parse_make_const_node(parser, 0, value));
    return true;
}

// ---- const() ------------------------------------------------------------------------------------

// NAME = const(value): the name stands for the value for the rest of the
// parse.  A name starting with "_" creates no variable at all.
bool ql_parse_fold_const_declaration(ql_parser_t *parser, size_t rule_id) {
    if (rule_id != RULE_expr_stmt) {
        return false;
    }
    ql_parse_node_t target = ql_parse_peek_result(parser, 1);
    ql_parse_node_t value = ql_parse_peek_result(parser, 0);
    if (!ql_parse_node_is_id(target) || !ql_parse_node_is_struct_kind(value, RULE_atom_expr_normal)) {
        return false;
    }
    ql_parse_node_struct_t *call = ql_parse_node_struct(value);
    if (ql_parse_node_struct_num_nodes(call) != 2 || !ql_parse_node_is_id(call->nodes[0]) ||
        ql_parse_node_leaf_arg(call->nodes[0]) != QL_QSTR_const ||
        !ql_parse_node_is_struct_kind(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    ql_parse_node_t arg = ql_parse_node_struct(call->nodes[1])->nodes[0];
    if (!ql_parse_node_is_const(arg)) {
        ql_parse_raise_syntax_error(parser, &ql_type_SyntaxError, QL_ERROR_TEXT("not a constant"),
                                    call->source_line);
    }
    qstr name = (qstr)ql_parse_node_leaf_arg(target);
    ql_map_lookup(&parser->consts, ql_obj_new_qstr(name), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        ql_parse_node_convert_to_obj(arg);
    if (qstr_str(name)[0] == '_') {
        replace_operands(parser, 2, ql_parse_make_struct_node(parser, 0, RULE_pass_stmt, 0));
        return true;
    }
    parser->result_stack[parser->result_stack_top - 1] = arg;
    return false;
}

// ---- constant tuples ------------------------------------------------------------------------

bool ql_parse_fold_tuple(ql_parser_t *parser, size_t rule_id, size_t num_args) {
    bool paren_from_list = false;
    if (rule_id == RULE_testlist_comp) {
        if (parser->rule_stack_top < 1 || parser->rule_stack[parser->rule_stack_top - 1].rule_id != RULE_atom_paren) {
            return false;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        if (parser->rule_stack_top < 3 || parser->rule_stack[parser->rule_stack_top - 3].rule_id != RULE_atom_paren) {
            return false;
        }
        paren_from_list = true;
    } else if (rule_id != RULE_testlist_star_expr && rule_id != RULE_testlist && rule_id != RULE_subscriptlist) {
        return false;
    }
    ql_parse_node_t *ops = operands(parser, num_args);
    for (size_t i = 0; i < num_args; i++) {
        if (!ql_parse_node_is_const(ops[i])) {
            return false;
        }
    }
    // The elements become objects in place; the nodes of those that lie at
    // the end of the chunk give their memory back.
    for (size_t i = num_args; i > 0; i--) {
        ql_parse_node_t pn = ops[i - 1];
        ops[i - 1] = ql_parse_node_convert_to_obj(pn);
        ql_parse_release_node(parser, pn);
    }
    ql_obj_t tuple = ql_obj_new_tuple(num_args, ops);
    if (paren_from_list) {
        // testlist_comp and testlist_comp_3b have nothing left to build.
        parser->rule_stack_top -= 2;
    }
    replace_operands(parser, num_args, ql_parse_make_const_node(parser, 0, tuple));
    return true;
}
