// The Python grammar as data: 176 rules over tokens and other rules.
//
// A rule is an "and" (a sequence), an "or" (alternatives) or a "list" (items
// with separators); each argument is a token, a rule or an optional rule.
// The ids are fixed: the compiler dispatches on ids 0-58 and names the same
// kinds PN_<name>.  The table below is read only at compile time; the parser
// keeps the packed form that ql_grammar_pack builds from it (see parse.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "py/lexer.h"

// Bits of a rule's action byte.  The low four bits are the argument count,
// or for a list rule its shape:
//   1  item (separator item)*
//   2  item item*                 (one argument)
//   3  item (separator item)* [separator]
inline constexpr uint8_t QL_RULE_OR = 0x10;
// A sequence keeps its argument count in the low bits. funcdef has eight arguments and the EXTRA
// flag, so its action byte is 0x20 | 0x80 | 8 = 0xA8.
inline constexpr uint8_t QL_RULE_AND = 0x20;
// This value has the bits of both QL_RULE_OR and QL_RULE_AND, so the kind must be masked out and
// compared as a whole. Testing the AND bit alone would also accept a list.
inline constexpr uint8_t QL_RULE_LIST = 0x30;
// Leaves out PASS, EXTRA and the low four bits: 0xA8 & 0x30 = 0x20, an and-rule. const_object has
// action 0 and so matches none of the three kinds.
inline constexpr uint8_t QL_RULE_KIND_MASK = 0x30;
// An and-rule with exactly one non-null result is replaced by that result.
inline constexpr uint8_t QL_RULE_PASS = 0x40;
// An and-rule gets one more, null, child: where the compiler keeps the scope
// of a function, lambda, class or comprehension.
inline constexpr uint8_t QL_RULE_EXTRA = 0x80;
// What these bits mean depends on the kind, so the kind has to be looked at first: 0x33 is a list
// of shape 3 with two arguments, not a rule with three. Four bits hold counts up to 15, and the
// longest rule here, augassign, has 13.
inline constexpr uint8_t QL_RULE_N_ARGS_MASK = 0x0F;

// Argument words: the kind in the top four bits, a token kind or rule id
// in the low twelve.
inline constexpr uint16_t QL_RULE_ARG_TOK = 0x1000;
// A required rule. Like the rule kinds, the argument kinds are values and not flags: 0x3000
// contains the bits of both 0x1000 and 0x2000, so a test of this bit alone would also match an
// optional rule.
inline constexpr uint16_t QL_RULE_ARG_RULE = 0x2000;
// An optional rule differs from a required one in the kind only. generic_colon_test has id 59,
// which is 0x3B, so as an optional argument it is 0x303B and as a required one 0x203B.
inline constexpr uint16_t QL_RULE_ARG_OPT_RULE = 0x3000;
// The masked word is to be compared with one of the three kinds above: 0x303B & 0xF000 = 0x3000,
// an optional rule.
inline constexpr uint16_t QL_RULE_ARG_KIND_MASK = 0xF000;
// Gives the bare token kind or rule id: 0x303B & 0x0FFF = 0x3B = 59. A value of 0x1000 or more
// would spill into the kind bits; rule ids end at 175, far below that.
inline constexpr uint16_t QL_RULE_ARG_ARG_MASK = 0x0FFF;

// Pasting the prefix lets the grammar write T(NAME) for QL_TOKEN_NAME. A token name the lexer does
// not declare fails to compile instead of giving a wrong word.
#define QL_G_T(tok) (uint16_t)(QL_RULE_ARG_TOK | QL_TOKEN_##tok)
// The rule is found through its enumerator, so it may be used ahead of its own entry in the list,
// as the grammar's recursion needs, and no id is written by hand. The enum must be declared before
// this macro is expanded into the table.
#define QL_G_R(rule) (uint16_t)(QL_RULE_ARG_RULE | RULE_##rule)
// Same id as QL_G_R, but the rule may be missing from the input: return_stmt uses it for its
// testlist, so a bare return matches too.
#define QL_G_O(rule) (uint16_t)(QL_RULE_ARG_OPT_RULE | RULE_##rule)
// Carries neither flag, so a lone result is not put in the place of the rule's own node. The
// argument count is not written here; ql_rule_def adds it.
#define QL_G_AND (QL_RULE_AND)
// For rules that matter only when an optional part is there. namedexpr_test is a test with an
// optional namedexpr_test_2: without the second part just the result of test remains, and it
// stands in for the whole rule.
#define QL_G_ANDP (QL_RULE_AND | QL_RULE_PASS)
// Used by funcdef, lambdef, lambdef_nocond, classdef and comp_for, the rules that open a scope. A
// new rule that needs a place for its scope must use this form as well, or its node has no child
// to keep it in.
#define QL_G_ANDX (QL_RULE_AND | QL_RULE_EXTRA)
// The number of alternatives is added by ql_rule_def: stmt has two, so its action byte becomes
// 0x12.
#define QL_G_OR (QL_RULE_OR)
// The shape goes straight into the low four bits, where other rules have their count: shape 2
// gives 0x32. It must agree with the arguments listed, one for shape 2 and two (item, then
// separator) for shapes 1 and 3, since the packed form has no other record of their number.
#define QL_G_LIST(shape) (QL_RULE_LIST | (shape))

// X(name, action, arguments...), in id order.
#define QL_GRAMMAR(X, T, R, O)                                                                                  \
    X(file_input, QL_G_ANDP, O(file_input_2))                                                                    \
    X(file_input_2, QL_G_LIST(2), R(file_input_3))                                                               \
    X(decorated, QL_G_ANDP, R(decorators), R(decorated_body))                                                    \
    X(funcdef, QL_G_ANDX, T(KW_DEF), T(NAME), T(DEL_PAREN_OPEN), O(typedargslist), T(DEL_PAREN_CLOSE),          \
      O(funcdefrettype), T(DEL_COLON), R(suite))                                                                 \
    X(simple_stmt_2, QL_G_LIST(3), R(small_stmt), T(DEL_SEMICOLON))                                              \
    X(expr_stmt, QL_G_AND, R(testlist_star_expr), O(expr_stmt_2))                                                \
    X(testlist_star_expr, QL_G_LIST(3), R(testlist_star_expr_2), T(DEL_COMMA))                                   \
    X(del_stmt, QL_G_AND, T(KW_DEL), R(exprlist))                                                                \
    X(pass_stmt, QL_G_AND, T(KW_PASS))                                                                           \
    X(break_stmt, QL_G_AND, T(KW_BREAK))                                                                         \
    X(continue_stmt, QL_G_AND, T(KW_CONTINUE))                                                                   \
    X(return_stmt, QL_G_AND, T(KW_RETURN), O(testlist))                                                          \
    X(yield_stmt, QL_G_AND, R(yield_expr))                                                                       \
    X(raise_stmt, QL_G_AND, T(KW_RAISE), O(raise_stmt_arg))                                                      \
    X(import_name, QL_G_AND, T(KW_IMPORT), R(dotted_as_names))                                                   \
    X(import_from, QL_G_AND, T(KW_FROM), R(import_from_2), T(KW_IMPORT), R(import_from_3))                       \
    X(global_stmt, QL_G_AND, T(KW_GLOBAL), R(name_list))                                                         \
    X(nonlocal_stmt, QL_G_AND, T(KW_NONLOCAL), R(name_list))                                                     \
    X(assert_stmt, QL_G_AND, T(KW_ASSERT), R(test), O(assert_stmt_extra))                                        \
    X(async_stmt, QL_G_AND, T(KW_ASYNC), R(async_stmt_2))                                                        \
    X(if_stmt, QL_G_AND, T(KW_IF), R(namedexpr_test), T(DEL_COLON), R(suite), O(if_stmt_elif_list), O(else_stmt)) \
    X(while_stmt, QL_G_AND, T(KW_WHILE), R(namedexpr_test), T(DEL_COLON), R(suite), O(else_stmt))                \
    X(for_stmt, QL_G_AND, T(KW_FOR), R(exprlist), T(KW_IN), R(testlist), T(DEL_COLON), R(suite), O(else_stmt))   \
    X(try_stmt, QL_G_AND, T(KW_TRY), T(DEL_COLON), R(suite), R(try_stmt_2))                                      \
    X(with_stmt, QL_G_AND, T(KW_WITH), R(with_stmt_list), T(DEL_COLON), R(suite))                                \
    X(suite_block_stmts, QL_G_LIST(2), R(stmt))                                                                  \
    X(namedexpr_test, QL_G_ANDP, R(test), O(namedexpr_test_2))                                                   \
    X(test_if_expr, QL_G_ANDP, R(or_test), O(test_if_else))                                                      \
    X(lambdef, QL_G_ANDX, T(KW_LAMBDA), O(varargslist), T(DEL_COLON), R(test))                                   \
    X(lambdef_nocond, QL_G_ANDX, T(KW_LAMBDA), O(varargslist), T(DEL_COLON), R(test_nocond))                     \
    X(or_test, QL_G_LIST(1), R(and_test), T(KW_OR))                                                              \
    X(and_test, QL_G_LIST(1), R(not_test), T(KW_AND))                                                            \
    X(not_test_2, QL_G_AND, T(KW_NOT), R(not_test))                                                              \
    X(comparison, QL_G_LIST(1), R(expr), R(comp_op))                                                             \
    X(star_expr, QL_G_AND, T(OP_STAR), R(expr))                                                                  \
    X(expr, QL_G_LIST(1), R(xor_expr), T(OP_PIPE))                                                               \
    X(xor_expr, QL_G_LIST(1), R(and_expr), T(OP_CARET))                                                          \
    X(and_expr, QL_G_LIST(1), R(shift_expr), T(OP_AMPERSAND))                                                    \
    X(shift_expr, QL_G_LIST(1), R(arith_expr), R(shift_op))                                                      \
    X(arith_expr, QL_G_LIST(1), R(term), R(arith_op))                                                            \
    X(term, QL_G_LIST(1), R(factor), R(term_op))                                                                 \
    X(factor_2, QL_G_ANDP, R(factor_op), R(factor))                                                              \
    X(power, QL_G_ANDP, R(atom_expr), O(power_dbl_star))                                                         \
    X(atom_expr_await, QL_G_AND, T(KW_AWAIT), R(atom), O(atom_expr_trailers))                                    \
    X(atom_expr_normal, QL_G_ANDP, R(atom), O(atom_expr_trailers))                                               \
    X(atom_paren, QL_G_AND, T(DEL_PAREN_OPEN), O(atom_2b), T(DEL_PAREN_CLOSE))                                   \
    X(atom_bracket, QL_G_AND, T(DEL_BRACKET_OPEN), O(testlist_comp), T(DEL_BRACKET_CLOSE))                       \
    X(atom_brace, QL_G_AND, T(DEL_BRACE_OPEN), O(dictorsetmaker), T(DEL_BRACE_CLOSE))                            \
    X(trailer_paren, QL_G_AND, T(DEL_PAREN_OPEN), O(arglist), T(DEL_PAREN_CLOSE))                                \
    X(trailer_bracket, QL_G_AND, T(DEL_BRACKET_OPEN), R(subscriptlist), T(DEL_BRACKET_CLOSE))                    \
    X(trailer_period, QL_G_AND, T(DEL_PERIOD), T(NAME))                                                          \
    X(subscriptlist, QL_G_LIST(3), R(subscript), T(DEL_COMMA))                                                   \
    X(subscript_2, QL_G_ANDP, R(test), O(subscript_3))                                                           \
    X(subscript_3, QL_G_AND, T(DEL_COLON), O(subscript_3b))                                                      \
    X(testlist, QL_G_LIST(3), R(test), T(DEL_COMMA))                                                             \
    X(dictorsetmaker_item, QL_G_ANDP, R(test), O(generic_colon_test))                                            \
    X(classdef, QL_G_ANDX, T(KW_CLASS), T(NAME), O(classdef_2), T(DEL_COLON), R(suite))                          \
    X(yield_expr, QL_G_AND, T(KW_YIELD), O(yield_arg))                                                           \
    X(const_object, 0)                                                                                           \
    X(generic_colon_test, QL_G_ANDP, T(DEL_COLON), R(test))                                                      \
    X(generic_equal_test, QL_G_ANDP, T(DEL_EQUAL), R(test))                                                      \
    X(single_input, QL_G_OR, T(NEWLINE), R(simple_stmt), R(compound_stmt))                                       \
    X(file_input_3, QL_G_OR, T(NEWLINE), R(stmt))                                                                \
    X(eval_input, QL_G_ANDP, R(testlist), O(eval_input_2))                                                       \
    X(eval_input_2, QL_G_AND, T(NEWLINE))                                                                        \
    X(decorator, QL_G_AND, T(OP_AT), R(dotted_name), O(trailer_paren), T(NEWLINE))                               \
    X(decorators, QL_G_LIST(2), R(decorator))                                                                    \
    X(decorated_body, QL_G_OR, R(classdef), R(funcdef), R(async_funcdef))                                        \
    X(async_funcdef, QL_G_AND, T(KW_ASYNC), R(funcdef))                                                          \
    X(funcdefrettype, QL_G_ANDP, T(DEL_MINUS_MORE), R(test))                                                     \
    X(typedargslist, QL_G_LIST(3), R(typedargslist_item), T(DEL_COMMA))                                          \
    X(typedargslist_item, QL_G_OR, R(typedargslist_name), R(typedargslist_star), R(typedargslist_dbl_star))      \
    X(typedargslist_name, QL_G_ANDP, T(NAME), O(generic_colon_test), O(generic_equal_test))                      \
    X(typedargslist_star, QL_G_AND, T(OP_STAR), O(tfpdef))                                                       \
    X(typedargslist_dbl_star, QL_G_AND, T(OP_DBL_STAR), T(NAME), O(generic_colon_test))                          \
    X(tfpdef, QL_G_AND, T(NAME), O(generic_colon_test))                                                          \
    X(varargslist, QL_G_LIST(3), R(varargslist_item), T(DEL_COMMA))                                              \
    X(varargslist_item, QL_G_OR, R(varargslist_name), R(varargslist_star), R(varargslist_dbl_star))              \
    X(varargslist_name, QL_G_ANDP, T(NAME), O(generic_equal_test))                                               \
    X(varargslist_star, QL_G_AND, T(OP_STAR), O(vfpdef))                                                         \
    X(varargslist_dbl_star, QL_G_AND, T(OP_DBL_STAR), T(NAME))                                                   \
    X(vfpdef, QL_G_ANDP, T(NAME))                                                                                \
    X(stmt, QL_G_OR, R(compound_stmt), R(simple_stmt))                                                           \
    X(simple_stmt, QL_G_ANDP, R(simple_stmt_2), T(NEWLINE))                                                      \
    X(small_stmt, QL_G_OR, R(del_stmt), R(pass_stmt), R(flow_stmt), R(import_stmt), R(global_stmt),             \
      R(nonlocal_stmt), R(assert_stmt), R(expr_stmt))                                                            \
    X(expr_stmt_2, QL_G_OR, R(annassign), R(expr_stmt_augassign), R(expr_stmt_assign_list))                      \
    X(expr_stmt_augassign, QL_G_ANDP, R(augassign), R(expr_stmt_6))                                              \
    X(expr_stmt_assign_list, QL_G_LIST(2), R(expr_stmt_assign))                                                  \
    X(expr_stmt_assign, QL_G_ANDP, T(DEL_EQUAL), R(expr_stmt_6))                                                 \
    X(expr_stmt_6, QL_G_OR, R(yield_expr), R(testlist_star_expr))                                                \
    X(testlist_star_expr_2, QL_G_OR, R(star_expr), R(test))                                                      \
    X(annassign, QL_G_AND, T(DEL_COLON), R(test), O(expr_stmt_assign))                                           \
    X(augassign, QL_G_OR, T(DEL_PLUS_EQUAL), T(DEL_MINUS_EQUAL), T(DEL_STAR_EQUAL), T(DEL_AT_EQUAL),             \
      T(DEL_SLASH_EQUAL), T(DEL_PERCENT_EQUAL), T(DEL_AMPERSAND_EQUAL), T(DEL_PIPE_EQUAL), T(DEL_CARET_EQUAL),   \
      T(DEL_DBL_LESS_EQUAL), T(DEL_DBL_MORE_EQUAL), T(DEL_DBL_STAR_EQUAL), T(DEL_DBL_SLASH_EQUAL))               \
    X(flow_stmt, QL_G_OR, R(break_stmt), R(continue_stmt), R(return_stmt), R(raise_stmt), R(yield_stmt))         \
    X(raise_stmt_arg, QL_G_ANDP, R(test), O(raise_stmt_from))                                                    \
    X(raise_stmt_from, QL_G_ANDP, T(KW_FROM), R(test))                                                           \
    X(import_stmt, QL_G_OR, R(import_name), R(import_from))                                                      \
    X(import_from_2, QL_G_OR, R(dotted_name), R(import_from_2b))                                                 \
    X(import_from_2b, QL_G_ANDP, R(one_or_more_period_or_ellipsis), O(dotted_name))                              \
    X(import_from_3, QL_G_OR, T(OP_STAR), R(import_as_names_paren), R(import_as_names))                          \
    X(import_as_names_paren, QL_G_ANDP, T(DEL_PAREN_OPEN), R(import_as_names), T(DEL_PAREN_CLOSE))               \
    X(one_or_more_period_or_ellipsis, QL_G_LIST(2), R(period_or_ellipsis))                                       \
    X(period_or_ellipsis, QL_G_OR, T(DEL_PERIOD), T(ELLIPSIS))                                                   \
    X(import_as_name, QL_G_AND, T(NAME), O(as_name))                                                             \
    X(dotted_as_name, QL_G_ANDP, R(dotted_name), O(as_name))                                                     \
    X(as_name, QL_G_ANDP, T(KW_AS), T(NAME))                                                                     \
    X(import_as_names, QL_G_LIST(3), R(import_as_name), T(DEL_COMMA))                                            \
    X(dotted_as_names, QL_G_LIST(1), R(dotted_as_name), T(DEL_COMMA))                                            \
    X(dotted_name, QL_G_LIST(1), T(NAME), T(DEL_PERIOD))                                                         \
    X(name_list, QL_G_LIST(1), T(NAME), T(DEL_COMMA))                                                            \
    X(assert_stmt_extra, QL_G_ANDP, T(DEL_COMMA), R(test))                                                       \
    X(compound_stmt, QL_G_OR, R(if_stmt), R(while_stmt), R(for_stmt), R(try_stmt), R(with_stmt), R(funcdef),     \
      R(classdef), R(decorated), R(async_stmt))                                                                  \
    X(async_stmt_2, QL_G_OR, R(funcdef), R(with_stmt), R(for_stmt))                                              \
    X(if_stmt_elif_list, QL_G_LIST(2), R(if_stmt_elif))                                                          \
    X(if_stmt_elif, QL_G_AND, T(KW_ELIF), R(namedexpr_test), T(DEL_COLON), R(suite))                             \
    X(try_stmt_2, QL_G_OR, R(try_stmt_except_and_more), R(try_stmt_finally))                                     \
    X(try_stmt_except_and_more, QL_G_ANDP, R(try_stmt_except_list), O(else_stmt), O(try_stmt_finally))           \
    X(try_stmt_except, QL_G_AND, T(KW_EXCEPT), O(try_stmt_as_name), T(DEL_COLON), R(suite))                      \
    X(try_stmt_as_name, QL_G_ANDP, R(test), O(as_name))                                                          \
    X(try_stmt_except_list, QL_G_LIST(2), R(try_stmt_except))                                                    \
    X(try_stmt_finally, QL_G_AND, T(KW_FINALLY), T(DEL_COLON), R(suite))                                         \
    X(else_stmt, QL_G_ANDP, T(KW_ELSE), T(DEL_COLON), R(suite))                                                  \
    X(with_stmt_list, QL_G_LIST(1), R(with_item), T(DEL_COMMA))                                                  \
    X(with_item, QL_G_ANDP, R(test), O(with_item_as))                                                            \
    X(with_item_as, QL_G_ANDP, T(KW_AS), R(expr))                                                                \
    X(suite, QL_G_OR, R(suite_block), R(simple_stmt))                                                            \
    X(suite_block, QL_G_ANDP, T(NEWLINE), T(INDENT), R(suite_block_stmts), T(DEDENT))                            \
    X(namedexpr_test_2, QL_G_ANDP, T(OP_ASSIGN), R(test))                                                        \
    X(test, QL_G_OR, R(lambdef), R(test_if_expr))                                                                \
    X(test_if_else, QL_G_AND, T(KW_IF), R(or_test), T(KW_ELSE), R(test))                                         \
    X(test_nocond, QL_G_OR, R(lambdef_nocond), R(or_test))                                                       \
    X(not_test, QL_G_OR, R(not_test_2), R(comparison))                                                           \
    X(comp_op, QL_G_OR, T(OP_LESS), T(OP_MORE), T(OP_DBL_EQUAL), T(OP_LESS_EQUAL), T(OP_MORE_EQUAL),             \
      T(OP_NOT_EQUAL), T(KW_IN), R(comp_op_not_in), R(comp_op_is))                                               \
    X(comp_op_not_in, QL_G_AND, T(KW_NOT), T(KW_IN))                                                             \
    X(comp_op_is, QL_G_AND, T(KW_IS), O(comp_op_is_not))                                                         \
    X(comp_op_is_not, QL_G_AND, T(KW_NOT))                                                                       \
    X(shift_op, QL_G_OR, T(OP_DBL_LESS), T(OP_DBL_MORE))                                                         \
    X(arith_op, QL_G_OR, T(OP_PLUS), T(OP_MINUS))                                                                \
    X(term_op, QL_G_OR, T(OP_STAR), T(OP_AT), T(OP_SLASH), T(OP_PERCENT), T(OP_DBL_SLASH))                       \
    X(factor, QL_G_OR, R(factor_2), R(power))                                                                    \
    X(factor_op, QL_G_OR, T(OP_PLUS), T(OP_MINUS), T(OP_TILDE))                                                  \
    X(atom_expr, QL_G_OR, R(atom_expr_await), R(atom_expr_normal))                                               \
    X(atom_expr_trailers, QL_G_LIST(2), R(trailer))                                                              \
    X(power_dbl_star, QL_G_ANDP, T(OP_DBL_STAR), R(factor))                                                      \
    X(atom, QL_G_OR, T(NAME), T(INTEGER), T(FLOAT_OR_IMAG), T(STRING), T(BYTES), T(ELLIPSIS), T(KW_NONE),        \
      T(KW_TRUE), T(KW_FALSE), R(atom_paren), R(atom_bracket), R(atom_brace))                                    \
    X(atom_2b, QL_G_OR, R(yield_expr), R(testlist_comp))                                                         \
    X(testlist_comp, QL_G_ANDP, R(testlist_comp_2), O(testlist_comp_3))                                          \
    X(testlist_comp_2, QL_G_OR, R(star_expr), R(namedexpr_test))                                                 \
    X(testlist_comp_3, QL_G_OR, R(comp_for), R(testlist_comp_3b))                                                \
    X(testlist_comp_3b, QL_G_ANDP, T(DEL_COMMA), O(testlist_comp_3c))                                            \
    X(testlist_comp_3c, QL_G_LIST(3), R(testlist_comp_2), T(DEL_COMMA))                                          \
    X(trailer, QL_G_OR, R(trailer_paren), R(trailer_bracket), R(trailer_period))                                 \
    X(subscript, QL_G_OR, R(subscript_3), R(subscript_2))                                                        \
    X(subscript_3b, QL_G_OR, R(subscript_3c), R(subscript_3d))                                                   \
    X(subscript_3c, QL_G_AND, T(DEL_COLON), O(test))                                                             \
    X(subscript_3d, QL_G_ANDP, R(test), O(sliceop))                                                              \
    X(sliceop, QL_G_AND, T(DEL_COLON), O(test))                                                                  \
    X(exprlist, QL_G_LIST(3), R(exprlist_2), T(DEL_COMMA))                                                       \
    X(exprlist_2, QL_G_OR, R(star_expr), R(expr))                                                                \
    X(dictorsetmaker, QL_G_ANDP, R(dictorsetmaker_item), O(dictorsetmaker_tail))                                 \
    X(dictorsetmaker_tail, QL_G_OR, R(comp_for), R(dictorsetmaker_list))                                         \
    X(dictorsetmaker_list, QL_G_AND, T(DEL_COMMA), O(dictorsetmaker_list2))                                      \
    X(dictorsetmaker_list2, QL_G_LIST(3), R(dictorsetmaker_item), T(DEL_COMMA))                                  \
    X(classdef_2, QL_G_ANDP, T(DEL_PAREN_OPEN), O(arglist), T(DEL_PAREN_CLOSE))                                  \
    X(arglist, QL_G_LIST(3), R(arglist_2), T(DEL_COMMA))                                                         \
    X(arglist_2, QL_G_OR, R(arglist_star), R(arglist_dbl_star), R(argument))                                     \
    X(arglist_star, QL_G_AND, T(OP_STAR), R(test))                                                               \
    X(arglist_dbl_star, QL_G_AND, T(OP_DBL_STAR), R(test))                                                       \
    X(argument, QL_G_ANDP, R(test), O(argument_2))                                                               \
    X(argument_2, QL_G_OR, R(comp_for), R(generic_equal_test), R(argument_3))                                    \
    X(argument_3, QL_G_AND, T(OP_ASSIGN), R(test))                                                               \
    X(comp_iter, QL_G_OR, R(comp_for), R(comp_if))                                                               \
    X(comp_for, QL_G_ANDX, T(KW_FOR), R(exprlist), T(KW_IN), R(or_test), O(comp_iter))                           \
    X(comp_if, QL_G_AND, T(KW_IF), R(test_nocond), O(comp_iter))                                                 \
    X(yield_arg, QL_G_OR, R(yield_arg_from), R(testlist))                                                        \
    X(yield_arg_from, QL_G_AND, T(KW_FROM), R(test))

// Takes the name and drops the rest: the action and the arguments fall into the variadic part,
// which the expansion does not use. The comma at the end separates the enumerators.
#define QL_GRAMMAR_ENUM(name, ...) RULE_##name,
// T, R and O are passed empty, so T(NAME) shrinks to (NAME) and is dropped. That way the enum can
// be built before the rule ids exist. Ids count up from 0 in list order, so the closing
// RULE_NUMBER_OF equals the number of rules. At most 255 fits the uint8_t base type.
enum ql_rule_id_t : uint8_t { QL_GRAMMAR(QL_GRAMMAR_ENUM, , , ) RULE_NUMBER_OF };
#undef QL_GRAMMAR_ENUM
// The same ids as the compiler names the node kinds.
#define QL_GRAMMAR_PN_ENUM(name, ...) PN_##name,
// Built from the same list in the same order, so PN_x and RULE_x have equal values and a rule id
// can be used as a node kind by a plain cast. Moving or adding a rule shifts both enums together.
enum ql_parse_node_kind_t : uint8_t { QL_GRAMMAR(QL_GRAMMAR_PN_ENUM, , , ) PN_NUMBER_OF };
#undef QL_GRAMMAR_PN_ENUM
// Checks the two enums against each other in the middle and at the end. The casts to int avoid
// comparing two different enumeration types directly, which C++20 deprecates.
static_assert((int)PN_const_object == (int)RULE_const_object && (int)PN_NUMBER_OF == (int)RULE_NUMBER_OF);
// Pins the places that other code counts on. A rule inserted before const_object would shift the
// ids the compiler dispatches on, and one inserted before import_as_names_paren would move the
// point where stored offsets drop by 256. Either change stops the build here.
static_assert(RULE_const_object == 58 && RULE_generic_colon_test == 59 && RULE_import_as_names_paren == 100);
// Pins the end of the list, so a rule added or removed after id 100 is noticed too. Ids start at
// 0, hence the last one is 175 when there are 176 rules.
static_assert(RULE_NUMBER_OF == 176 && RULE_yield_arg_from == 175);

// Rules from this id on store their argument offset minus 256.
inline constexpr size_t QL_FIRST_RULE_WITH_OFFSET_ABOVE_255 = RULE_import_as_names_paren;

// The packed tables: one action byte and one offset byte per rule, and every
// rule's arguments in one array.
struct ql_rule_def_t {
    // The finished action byte, with the argument count already merged in for and-rules and
    // or-rules.
    uint8_t act;
    // Kept apart from act because the low bits of a list rule hold its shape. Only the packing
    // reads it; the packed tables do not carry it over.
    uint8_t n_args;
    // Sized for the longest rule, the 13 operators of augassign; shorter rules leave the rest
    // zero. A rule with more arguments would be written past the end during constant evaluation,
    // which is a compile error, so this bound has to grow with it.
    uint16_t args[13];
};
// Turns one grammar entry into a record of fixed size, so that rules of different lengths can sit
// in one array. Being consteval, it runs in the compiler only and leaves no code in the firmware.
consteval ql_rule_def_t ql_rule_def(uint8_t act, std::initializer_list<uint16_t> args) {
    ql_rule_def_t def{act, (uint8_t)args.size(), {}};
    size_t i = 0;
    for (uint16_t a : args) {
        // Keeps the order in which the grammar lists the arguments. For an and-rule that is the
        // order of the sequence, and for a list it puts the item before the separator.
        def.args[i++] = a;
    }
    // A list already has its shape in the low bits, and adding the count would corrupt it: or_test
    // has shape 1 and two arguments, and 1 | 2 = 3 would turn it into the shape that allows a
    // trailing separator.
    if ((act & QL_RULE_KIND_MASK) != QL_RULE_LIST) {
        // The grammar's action values leave the low four bits clear for these kinds, so OR works
        // as addition: file_input with one argument becomes 0x60 | 1 = 0x61. const_object has no
        // arguments and stays 0.
        def.act = (uint8_t)(act | args.size());
    }
    return def;
}

// The braces gather the arguments into one initializer list whatever their number. const_object
// has none and yields an empty list, so its entry still exists and the array index stays equal to
// the rule id.
#define QL_GRAMMAR_DEF(name, act, ...) ql_rule_def(act, {__VA_ARGS__}),
// Here T, R and O get their real meaning, so this line has to follow the enum whose names QL_G_R
// and QL_G_O paste together. The array takes its length from the list itself, and entry r
// describes the rule with id r.
inline constexpr ql_rule_def_t ql_rule_defs[] = {QL_GRAMMAR(QL_GRAMMAR_DEF, QL_G_T, QL_G_R, QL_G_O)};
#undef QL_GRAMMAR_DEF

// Adds up the arguments of all rules, which gives the exact length of the combined array. It has
// to be a constant expression because ql_grammar_t uses it as an array bound.
consteval size_t ql_grammar_num_args() {
    size_t n = 0;
    for (const ql_rule_def_t &def : ql_rule_defs) {
        // Uses n_args and not the low bits of act, which for a list are the shape: shape 3 goes
        // with two arguments, and shape 2 with one.
        n += def.n_args;
    }
    return n;
}

// The form kept for run time. To read a rule, take its action byte and its offset by id, then read
// its arguments from the combined array on. Nothing marks where one rule's arguments end, so their
// number must come from the action byte.
struct ql_grammar_t {
    uint8_t rule_act_table[RULE_NUMBER_OF];
    // One byte per rule is enough only because offsets from id 100 on are stored less 256. A
    // reader has to add the 256 back for those ids.
    uint8_t rule_arg_offset_table[RULE_NUMBER_OF];
    // The argument words of rule 0, then those of rule 1 and so on, without gaps. Each word is in
    // the QL_RULE_ARG form and takes two bytes.
    uint16_t rule_arg_combined_table[ql_grammar_num_args()];
};

// Not defined anywhere: reaching it while packing is a compile error.
void ql_grammar_offset_does_not_fit_a_byte();

// Lays the rules end to end in id order. n is the number of argument words written so far, which
// is also the offset where the next rule starts: file_input starts at 0, file_input_2 at 1,
// decorated at 2 and funcdef at 4.
consteval ql_grammar_t ql_grammar_pack() {
    ql_grammar_t g{};
    size_t n = 0;
    for (size_t r = 0; r < RULE_NUMBER_OF; r++) {
        const ql_rule_def_t &def = ql_rule_defs[r];
        // The rules before id 100 have 256 arguments in all, so import_as_names_paren starts at
        // 256 and stores 0, while import_from_3 just before it starts at 253 and stores that
        // unchanged. If n were still below 256 at id 100, the unsigned subtraction would wrap to a
        // huge number, which the next check catches.
        size_t stored = r >= QL_FIRST_RULE_WITH_OFFSET_ABOVE_255 ? n - 256 : n;
        // Fails the build both when the switch at id 100 comes too late, with an earlier rule
        // starting above 255, and when it comes too early. It also caps the whole grammar: no rule
        // may start beyond 511.
        if (stored > 255) {
            // A call to a function that is not constexpr cannot be part of a constant expression,
            // so the compiler stops at this line and shows the function's name as the message.
            ql_grammar_offset_does_not_fit_a_byte();
        }
        g.rule_act_table[r] = def.act;
        // Must be stored before the loop below moves n on, or the offset would point behind the
        // rule's own arguments. The check above ensures that the cast loses nothing.
        g.rule_arg_offset_table[r] = (uint8_t)stored;
        for (size_t i = 0; i < def.n_args; i++) {
            // n runs on across rules and is not reset. const_object adds no words, so it and
            // generic_colon_test after it both have offset 147, which does no harm because a rule
            // without arguments reads none.
            g.rule_arg_combined_table[n++] = def.args[i];
        }
    }
    // By now n equals ql_grammar_num_args(), since both add up the same n_args, so the combined
    // array is filled to its last word.
    return g;
}
