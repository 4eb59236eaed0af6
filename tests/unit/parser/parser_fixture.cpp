/*
 * Turns parse results into the short texts that the golden tables compare. parse_text runs the
 * lexer and the parser under an nlr handler; a tree then goes through tree_text, which hands
 * constant objects to obj_text, and an exception goes through raised_text. expr_text takes the
 * eval wrapping off that result. The interned strings live on the test heap, so reset_heap has to
 * run before anything is parsed.
 */
#include "parser_fixture.h"

#include <cmath>
#include <cstdio>

#include "../obj/obj_fixture.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"

namespace parser_test {

// Lists the rule names in grammar order. tree_text indexes the table by struct kind, so the kinds
// must number the rules in that same order.
#define RULE_NAME(name, ...) #name,
static const char *const rule_names[] = {QL_GRAMMAR(RULE_NAME, , , )};
#undef RULE_NAME

static std::string quoted(const std::string &text, const char *prefix = "") {
    return prefix + ("'" + text + "'");
}

std::string obj_text(ql_obj_t o) {
    if (ql_obj_is_small_int(o) || ql_obj_is_exact_type(o, &ql_type_int)) {
        return std::to_string(obj_test::bigint_value(o));
    }
    if (ql_obj_is_float(o)) {
        char buf[32];
        snprintf(buf, sizeof(buf), "%.8g", (double)ql_obj_float_get(o));
        std::string text = buf;
        // %g drops a zero fraction, so 2.0 arrives as "2" and gets ".0" back to tell it from an
        // integer. A point, an exponent, inf or nan contains one of the searched characters and
        // stays as it is.
        return text.find_first_of(".einn") == std::string::npos ? text + ".0" : text;
    }
    if (ql_obj_is_qstr(o) || ql_obj_is_exact_type(o, &ql_type_str)) {
        return quoted(obj_test::str_text(o));
    }
    if (ql_obj_is_exact_type(o, &ql_type_bytes)) {
        return quoted(obj_test::str_text(o), "b");
    }
    if (ql_obj_is_exact_type(o, &ql_type_complex)) {
        const obj_test::complex_t *c = (const obj_test::complex_t *)QL_OBJ_TO_PTR(o);
        return obj_text(ql_obj_new_float(c->real)) + "+" + obj_text(ql_obj_new_float(c->imag)) + "j";
    }
    if (ql_obj_is_exact_type(o, &ql_type_tuple)) {
        const ql_obj_tuple_t *t = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(o);
        std::string text = "(";
        for (size_t i = 0; i < t->len; i++) {
            text += (i > 0 ? ", " : "") + obj_text(t->items[i]);
        }
        // A tuple of one prints as "(1,)", as in source; an empty one prints as "()".
        return text + (t->len == 1 ? ",)" : ")");
    }
    if (o == QL_CONST_NONE || o == QL_CONST_TRUE || o == QL_CONST_FALSE) {
        return o == QL_CONST_NONE ? "None" : o == QL_CONST_TRUE ? "True" : "False";
    }
    return o == QL_CONST_ELLIPSIS ? "Ellipsis" : "?";
}

std::string tree_text(ql_parse_node_t pn) {
    if (ql_parse_node_is_null(pn)) {
        return "-";
    }
    if (ql_parse_node_is_small_int(pn)) {
        return std::to_string(ql_parse_node_get_small_int(pn));
    }
    // What matches no leaf kind here is followed as a struct pointer, which is why null and small
    // integers are answered first.
    switch (ql_parse_node_leaf_kind(pn)) {
        case QL_PARSE_NODE_ID:
            return qstr_str((qstr)ql_parse_node_leaf_arg(pn));
        case QL_PARSE_NODE_STRING:
            return quoted(qstr_str((qstr)ql_parse_node_leaf_arg(pn)));
        case QL_PARSE_NODE_TOKEN:
            return lexer_test::spell({(ql_token_kind_t)ql_parse_node_leaf_arg(pn), "", 0, 0});
        default:
            break;
    }
    const ql_parse_node_struct_t *pns = ql_parse_node_struct(pn);
    // The child of a const_object is an object and not a node, so it must not reach the recursive
    // loop below.
    if (ql_parse_node_struct_kind(pns) == RULE_const_object) {
        return "#" + obj_text(pns->nodes[0]);
    }
    std::string text = std::string("(") + rule_names[ql_parse_node_struct_kind(pns)];
    for (size_t i = 0; i < ql_parse_node_struct_num_nodes(pns); i++) {
        text += " " + tree_text(pns->nodes[i]);
    }
    return text + ")";
}

static std::string raised_text(ql_obj_t exc) {
    std::string text;
    ql_print_t print = {&text, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    ql_obj_print_helper(&print, exc, PRINT_EXC);
    const ql_obj_traceback_t *tb = ql_obj_exception_get_native(exc)->traceback;
    // The line is the second word of the first traceback entry; with less than one full entry the
    // " @line" part is left out.
    if (tb->len >= 3) {
        text += " @" + std::to_string(tb->data[1]);
    }
    return text;
}

std::string parse_text(const std::string &source, ql_parse_input_kind_t kind) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_stdin_gt_, source.data(), source.size(), 0);
        ql_parse_tree_t tree = ql_parse(lex, kind);
        // The handler covers just the lexer and the parse. On the raising path it has already been
        // unlinked by the jump, so that path has no pop.
        nlr_pop();
        std::string text = tree_text(tree.root);
        ql_parse_tree_clear(&tree);
        return text;
    }
    return raised_text((ql_obj_t)nlr.ret_val);
}

std::string expr_text(const std::string &source) {
    std::string text = parse_text(source, QL_PARSE_EVAL_INPUT);
    const std::string wrap = "(eval_input ";
    const std::string tail = " (eval_input_2))";
    // "(eval_input x (eval_input_2))" has 29 characters: 12 of wrap, 1 of expression and 16 of
    // tail, so substr(12, 1) gives "x". Error texts don't match and pass through whole.
    if (text.compare(0, wrap.size(), wrap) == 0 && text.size() > wrap.size() + tail.size() &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
        return text.substr(wrap.size(), text.size() - wrap.size() - tail.size());
    }
    return text;
}

} // namespace parser_test

void ParserTest::reset_heap() {
    LexerTest::reset_heap();
    // The pools are allocated on the heap, so they are rebuilt after the reset; qstrs from before
    // it are stale.
    qstr_init();
}

void ParserTest::SetUp() {
    reset_heap();
}
