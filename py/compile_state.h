// The compiler's state while it walks the tree, shared by the files that
// compile statements and expressions.  Every walk function runs in all
// four passes; the emitter counts or writes as its pass says.
#pragma once

#include "py/compile.h"
#include "py/emit.h"
#include "py/scope.h"

inline constexpr uint16_t COMPILE_NO_LABEL = 0xFFFF;

struct compiler_t {
    bool is_repl;
    uint8_t pass;
    bool have_star;
    ql_obj_t compile_error; // the first SyntaxError, or null
    size_t compile_error_line;
    size_t cur_line; // of the innermost struct node: a leaf carries none
    uint16_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label; // may carry QL_EMIT_BREAK_FROM_FOR
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_tail; // new scopes are appended here
    scope_t *scope_cur;
    emit_t *emit;
    ql_emit_tables_t tables;
    qstr source_file;
};

// Only the first error is kept; the walk goes on but stops each list.
void compile_syntax_error(compiler_t *comp, ql_parse_node_t pn, ql_rom_error_text_t msg);
inline bool compile_failed(const compiler_t *comp) { return comp->compile_error != QL_OBJ_VOID; }

inline uint16_t comp_next_label(compiler_t *comp) { return comp->next_label++; }
inline qstr pn_qstr(ql_parse_node_t pn) { return (qstr)ql_parse_node_leaf_arg(pn); }
inline ql_parse_node_struct_t *pn_s(ql_parse_node_t pn) { return ql_parse_node_struct(pn); }
inline size_t pn_n(ql_parse_node_t pn) { return ql_parse_node_struct_num_nodes(pn_s(pn)); }
inline size_t pn_kind(ql_parse_node_t pn) { return ql_parse_node_struct_kind(pn_s(pn)); }
inline bool pn_is(ql_parse_node_t pn, size_t kind) { return ql_parse_node_is_struct_kind(pn, kind); }

void compile_node(compiler_t *comp, ql_parse_node_t pn);
// Each item of a list node of the given kind (or the node alone).
void compile_generic_all_nodes(compiler_t *comp, ql_parse_node_t pn);

// Names: the load, store or delete form that the identifier kind selects.
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
id_info_t *compile_id_for_modification(scope_t *scope, qstr qst);
void compile_declare_global(compiler_t *comp, ql_parse_node_t pn, id_info_t *id);
void compile_declare_nonlocal(compiler_t *comp, ql_parse_node_t pn, id_info_t *id);

// Scopes and functions (compile.cpp).
scope_t *compile_scope_new(compiler_t *comp, scope_kind_t kind, ql_parse_node_t pn);
// The scope that the extra child of pns holds, created in the scope pass.
scope_t *compile_scope_of(compiler_t *comp, ql_parse_node_struct_t *pns, size_t extra_index, scope_kind_t kind);
void compile_close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults);
qstr compile_funcdef(compiler_t *comp, ql_parse_node_struct_t *pns, bool is_async);
qstr compile_classdef(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_comprehension(compiler_t *comp, ql_parse_node_struct_t *pns, scope_kind_t kind);
void compile_scope_comp_iter(compiler_t *comp, ql_parse_node_struct_t *pns_comp_for, ql_parse_node_t pn_inner_expr,
                             int for_depth);

// Statements (compile_stmt.cpp) and expressions (compile_expr.cpp).
void compile_assign(compiler_t *comp, ql_parse_node_t pn);
void compile_trailer_call(compiler_t *comp, ql_parse_node_t pn_args, bool is_method, size_t n_extra_positional);
void compile_jump_if(compiler_t *comp, ql_parse_node_t pn, bool cond, uint16_t label);
void compile_await_object_method(compiler_t *comp, qstr method);
void compile_yield_expr(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_import_name(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_import_from(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_async_for(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_async_with_items(compiler_t *comp, ql_parse_node_t *items, size_t n, ql_parse_node_t body);
bool compile_stmt_node(compiler_t *comp, ql_parse_node_struct_t *pns, size_t kind);
bool compile_expr_node(compiler_t *comp, ql_parse_node_struct_t *pns, size_t kind);

// Loops save the enclosing break and continue targets and restore them.
struct loop_state_t {
    uint16_t break_label, continue_label, except_level;
};

inline loop_state_t loop_enter(compiler_t *comp, uint16_t break_label, uint16_t continue_label) {
    loop_state_t outer = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = break_label;
    comp->continue_label = continue_label;
    comp->break_continue_except_level = comp->cur_except_level;
    return outer;
}

inline void loop_leave(compiler_t *comp, loop_state_t outer) {
    comp->break_label = outer.break_label;
    comp->continue_label = outer.continue_label;
    comp->break_continue_except_level = outer.except_level;
}

void compile_increase_except_level(compiler_t *comp, uint16_t label, int kind);
void compile_decrease_except_level(compiler_t *comp);
