// Parse nodes: the words and records of the parse tree.
//
// A node is one unsigned, pointer-sized word:
//   0                      null node: an absent optional part
//   bit 0 = 1              small integer leaf, value = word >> 1 (arithmetic);
//                          the same word as the small-int object
//   bits 3-0 = 0010        identifier leaf, qstr = word >> 4
//   bits 3-0 = 0110        string leaf (interned literal), qstr = word >> 4
//   bits 3-0 = 1010        token leaf, token kind = word >> 4
//   bits 1-0 = 00, not 0   pointer to a ql_parse_node_struct_t
// Leaves need no memory; struct nodes are carved from the tree's chunks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"

typedef uintptr_t ql_parse_node_t;

inline constexpr ql_parse_node_t QL_PARSE_NODE_NULL = 0;
inline constexpr uintptr_t QL_PARSE_NODE_ID = 0x02;
inline constexpr uintptr_t QL_PARSE_NODE_STRING = 0x06;
inline constexpr uintptr_t QL_PARSE_NODE_TOKEN = 0x0A;

// kind_num_nodes: the rule id in bits 0-7, the child count from bit 8.  A
// RULE_const_object node has one child, an object word (big int, float,
// complex, non-interned str, bytes or tuple) that the compiler emits as a
// constant.
struct ql_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;
    ql_parse_node_t nodes[];
};

constexpr bool ql_parse_node_is_null(ql_parse_node_t pn) { return pn == QL_PARSE_NODE_NULL; }
constexpr bool ql_parse_node_is_leaf(ql_parse_node_t pn) { return (pn & 3) != 0; }
constexpr bool ql_parse_node_is_struct(ql_parse_node_t pn) { return pn != QL_PARSE_NODE_NULL && (pn & 3) == 0; }
constexpr bool ql_parse_node_is_small_int(ql_parse_node_t pn) { return (pn & 1) != 0; }
constexpr ql_int_t ql_parse_node_get_small_int(ql_parse_node_t pn) { return (ql_int_t)(intptr_t)pn >> 1; }
constexpr ql_parse_node_t ql_parse_node_new_small_int(ql_int_t value) {
    return ((ql_parse_node_t)(uintptr_t)value << 1) | 1;
}
// kind is one of the four-bit leaf patterns above.
constexpr ql_parse_node_t ql_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) { return kind | (arg << 4); }
constexpr uintptr_t ql_parse_node_leaf_kind(ql_parse_node_t pn) { return pn & 0x0F; }
constexpr uintptr_t ql_parse_node_leaf_arg(ql_parse_node_t pn) { return pn >> 4; }
constexpr bool ql_parse_node_is_id(ql_parse_node_t pn) { return ql_parse_node_leaf_kind(pn) == QL_PARSE_NODE_ID; }
constexpr bool ql_parse_node_is_token(ql_parse_node_t pn) { return ql_parse_node_leaf_kind(pn) == QL_PARSE_NODE_TOKEN; }
constexpr bool ql_parse_node_is_token_kind(ql_parse_node_t pn, ql_token_kind_t kind) {
    return pn == ql_parse_node_new_leaf(QL_PARSE_NODE_TOKEN, kind);
}

inline ql_parse_node_struct_t *ql_parse_node_struct(ql_parse_node_t pn) { return (ql_parse_node_struct_t *)pn; }
inline size_t ql_parse_node_struct_kind(const ql_parse_node_struct_t *pns) { return pns->kind_num_nodes & 0xFF; }
inline size_t ql_parse_node_struct_num_nodes(const ql_parse_node_struct_t *pns) { return pns->kind_num_nodes >> 8; }
inline bool ql_parse_node_is_struct_kind(ql_parse_node_t pn, size_t kind) {
    return ql_parse_node_is_struct(pn) && ql_parse_node_struct_kind(ql_parse_node_struct(pn)) == kind;
}

// A small-int leaf, string leaf, token leaf for "...", False, None or True,
// RULE_const_object node, or "()" (atom_paren with a null child).
bool ql_parse_node_is_const(ql_parse_node_t pn);
// pn is a constant whose truth value is false (or true).
bool ql_parse_node_is_const_false(ql_parse_node_t pn);
bool ql_parse_node_is_const_true(ql_parse_node_t pn);
// A small-int leaf, or a constant node holding an int or a float.
bool ql_parse_node_get_number_maybe(ql_parse_node_t pn, ql_obj_t *o);
// The children of a struct node of the given kind; null gives none, any
// other node itself as the only element.  *pn is the storage of that one.
size_t ql_parse_node_extract_list(ql_parse_node_t *pn, size_t kind, ql_parse_node_t **nodes);
// The object of a constant node (see ql_parse_node_is_const).
ql_obj_t ql_parse_node_convert_to_obj(ql_parse_node_t pn);
