/*
 * Decides which parse nodes are constants and turns those into runtime objects. The truth tests
 * check that a node is constant before converting it, because the conversion does not check and
 * ends by reading a struct child. Number extraction is narrower than the constant test, so
 * arithmetic folding skips strings, tuples and True.
 */
#include "py/parsenode.h"

static bool is_const_object(ql_parse_node_t pn) { return ql_parse_node_is_struct_kind(pn, RULE_const_object); }

static bool is_constant_token(ql_parse_node_t pn) {
    return ql_parse_node_is_token_kind(pn, QL_TOKEN_ELLIPSIS) || ql_parse_node_is_token_kind(pn, QL_TOKEN_KW_FALSE) ||
           ql_parse_node_is_token_kind(pn, QL_TOKEN_KW_NONE) || ql_parse_node_is_token_kind(pn, QL_TOKEN_KW_TRUE);
}

static bool is_empty_tuple(ql_parse_node_t pn) {
    return ql_parse_node_is_struct_kind(pn, RULE_atom_paren) &&
           ql_parse_node_is_null(ql_parse_node_struct(pn)->nodes[0]);
}

bool ql_parse_node_is_const(ql_parse_node_t pn) {
    return ql_parse_node_is_small_int(pn) || ql_parse_node_leaf_kind(pn) == QL_PARSE_NODE_STRING ||
           is_constant_token(pn) || is_const_object(pn) || is_empty_tuple(pn);
}

// An identifier fails both truth tests, so false here does not mean the node is true.
bool ql_parse_node_is_const_false(ql_parse_node_t pn) {
    return ql_parse_node_is_const(pn) && !ql_obj_is_true(ql_parse_node_convert_to_obj(pn));
}

bool ql_parse_node_is_const_true(ql_parse_node_t pn) {
    return ql_parse_node_is_const(pn) && ql_obj_is_true(ql_parse_node_convert_to_obj(pn));
}

bool ql_parse_node_get_number_maybe(ql_parse_node_t pn, ql_obj_t *o) {
    if (ql_parse_node_is_small_int(pn)) {
        *o = ql_obj_new_small_int(ql_parse_node_get_small_int(pn));
        return true;
    }
    if (!is_const_object(pn)) {
        return false;
    }
    ql_obj_t value = ql_parse_node_struct(pn)->nodes[0];
    // A complex constant is refused here, and *o stays unwritten on failure.
    if (ql_obj_is_float(value) || ql_obj_is_exact_type(value, &ql_type_int)) {
        *o = value;
        return true;
    }
    return false;
}

// When one child was collapsed, *nodes points at the caller's own word, so it lasts only as long
// as that variable, and writing through it changes *pn.
size_t ql_parse_node_extract_list(ql_parse_node_t *pn, size_t kind, ql_parse_node_t **nodes) {
    if (ql_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (ql_parse_node_is_struct_kind(*pn, kind)) {
        ql_parse_node_struct_t *pns = ql_parse_node_struct(*pn);
        *nodes = pns->nodes;
        return ql_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}

ql_obj_t ql_parse_node_convert_to_obj(ql_parse_node_t pn) {
    if (ql_parse_node_is_small_int(pn)) {
        return ql_obj_new_small_int(ql_parse_node_get_small_int(pn));
    }
    if (ql_parse_node_leaf_kind(pn) == QL_PARSE_NODE_STRING) {
        return ql_obj_new_qstr((qstr)ql_parse_node_leaf_arg(pn));
    }
    if (ql_parse_node_is_token(pn)) {
        switch (ql_parse_node_leaf_arg(pn)) {
            case QL_TOKEN_KW_NONE:
                return QL_CONST_NONE;
            case QL_TOKEN_KW_TRUE:
                return QL_CONST_TRUE;
            case QL_TOKEN_KW_FALSE:
                return QL_CONST_FALSE;
            // Relies on the caller passing a constant: any other token would also come out as
            // Ellipsis.
            default:
                return QL_CONST_ELLIPSIS;
        }
    }
    // Must come before the final return, since the only child of "()" is a null node, not an
    // object.
    if (is_empty_tuple(pn)) {
        return QL_CONST_EMPTY_TUPLE;
    }
    return ql_parse_node_struct(pn)->nodes[0];
}
