// The node helpers the compiler uses.
#include "parser_fixture.h"
#include "py/nlr.h"

using namespace parser_test;

// The token kind travels as the leaf's argument, in the place where an ID or STRING leaf holds its
// qstr, so the argument means nothing until the leaf kind is known.
static ql_parse_node_t token(ql_token_kind_t kind) { return ql_parse_node_new_leaf(QL_PARSE_NODE_TOKEN, kind); }

TEST_F(ParserTest, LeavesAreWordsOfTheirOwnKind) {
    ql_parse_node_t n = ql_parse_node_new_small_int(-5);
    EXPECT_TRUE(ql_parse_node_is_small_int(n));
    EXPECT_EQ(ql_parse_node_get_small_int(n), -5);
    EXPECT_EQ(n, ql_obj_new_small_int(-5)) << "a small-int leaf is the small-int object";
    // The lowest small integer must survive the round trip; a leaf with fewer bits than the object
    // would lose it here.
    EXPECT_EQ(ql_parse_node_get_small_int(ql_parse_node_new_small_int(QL_SMALL_INT_MIN)), QL_SMALL_INT_MIN);
    ql_parse_node_t id = ql_parse_node_new_leaf(QL_PARSE_NODE_ID, QL_QSTR_const);
    EXPECT_TRUE(ql_parse_node_is_id(id) && ql_parse_node_is_leaf(id) && !ql_parse_node_is_struct(id));
    EXPECT_EQ(ql_parse_node_leaf_arg(id), (uintptr_t)QL_QSTR_const);
    EXPECT_TRUE(ql_parse_node_is_token_kind(token(QL_TOKEN_KW_NONE), QL_TOKEN_KW_NONE));
    // Null must fail the struct test, because code that passes this test goes on to follow the
    // node as a pointer.
    EXPECT_FALSE(ql_parse_node_is_struct(QL_PARSE_NODE_NULL));
}

TEST_F(ParserTest, ConstantsAndTheirObjects) {
    ql_parse_node_t str = ql_parse_node_new_leaf(QL_PARSE_NODE_STRING, QL_QSTR_const);
    ql_parse_node_t id = ql_parse_node_new_leaf(QL_PARSE_NODE_ID, QL_QSTR_const);
    // The same qstr is a constant in a STRING leaf and not in an ID leaf. Where is_const is false,
    // obj is a filler that the loop doesn't read.
    static const struct {
        ql_parse_node_t pn;
        bool is_const;
        ql_obj_t obj;
    } cases[] = {
        {ql_parse_node_new_small_int(0), true, ql_obj_new_small_int(0)},
        {ql_parse_node_new_small_int(3), true, ql_obj_new_small_int(3)},
        {str, true, ql_obj_new_qstr(QL_QSTR_const)},
        {token(QL_TOKEN_KW_NONE), true, QL_CONST_NONE},
        {token(QL_TOKEN_KW_TRUE), true, QL_CONST_TRUE},
        {token(QL_TOKEN_KW_FALSE), true, QL_CONST_FALSE},
        {token(QL_TOKEN_ELLIPSIS), true, QL_CONST_ELLIPSIS},
        {token(QL_TOKEN_KW___DEBUG__), false, 0},
        {id, false, 0},
        {QL_PARSE_NODE_NULL, false, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ql_parse_node_is_const(c.pn), c.is_const) << tree_text(c.pn);
        if (c.is_const) {
            EXPECT_EQ(ql_parse_node_convert_to_obj(c.pn), c.obj) << tree_text(c.pn);
            // Two bools that differ mean exactly one holds, so a constant is either true or false.
            // For a non-constant both are false, so neither helper is the negation of the other.
            EXPECT_NE(ql_parse_node_is_const_true(c.pn), ql_parse_node_is_const_false(c.pn));
        } else {
            EXPECT_FALSE(ql_parse_node_is_const_true(c.pn) || ql_parse_node_is_const_false(c.pn));
        }
    }
    EXPECT_TRUE(ql_parse_node_is_const_false(ql_parse_node_new_small_int(0)));
    EXPECT_TRUE(ql_parse_node_is_const_true(token(QL_TOKEN_ELLIPSIS)));
}

// Numbers and lists, read off parsed trees.
TEST_F(ParserTest, NumbersAndListsOfNodes) {
    nlr_buf_t nlr;
    // If the lexer or the parser raises, control comes back here with a nonzero value and the
    // assertion ends the test.
    ASSERT_EQ(nlr_push(&nlr), 0);
    const char source[] = "2.5, 1 << 40, 7, 's', (), x\n";
    ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_stdin_gt_, source, sizeof(source) - 1, 0);
    ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_EVAL_INPUT);
    nlr_pop();

    ql_parse_node_t testlist = ql_parse_node_struct(tree.root)->nodes[0];
    ql_parse_node_t *items;
    EXPECT_EQ(ql_parse_node_extract_list(&testlist, RULE_testlist, &items), 6u);
    ql_obj_t o;
    EXPECT_TRUE(ql_parse_node_get_number_maybe(items[0], &o) && ql_obj_is_float(o));
    // The parser has already folded 1 << 40 into one number, 1099511627776, so the helper finds a
    // value and not a shift_expr.
    EXPECT_TRUE(ql_parse_node_get_number_maybe(items[1], &o) && obj_text(o) == "1099511627776");
    EXPECT_TRUE(ql_parse_node_get_number_maybe(items[2], &o) && o == ql_obj_new_small_int(7));
    EXPECT_FALSE(ql_parse_node_get_number_maybe(items[3], &o));
    // The empty tuple has no leaf of its own; it is an atom_paren with a null child that still
    // counts as a constant.
    EXPECT_TRUE(ql_parse_node_is_const(items[4]) && ql_parse_node_convert_to_obj(items[4]) == QL_CONST_EMPTY_TUPLE);
    EXPECT_FALSE(ql_parse_node_is_const(items[5]));

    ql_parse_node_t *one;
    EXPECT_EQ(ql_parse_node_extract_list(&items[5], RULE_testlist, &one), 1u);
    // A node of another kind is a list of one, and the result points at the caller's own variable,
    // which must outlive it.
    EXPECT_EQ(one, &items[5]);
    ql_parse_node_t null = QL_PARSE_NODE_NULL;
    EXPECT_EQ(ql_parse_node_extract_list(&null, RULE_testlist, &one), 0u);
    // Clearing comes last because the nodes read above live in the tree's memory.
    ql_parse_tree_clear(&tree);
    EXPECT_EQ(tree.chunk, nullptr);
}
