// The bytecode emitter: the back end the compiler drives, one call per
// operation, through the same code paths in every pass:
//   SCOPE       nothing is emitted; yields mark the scope a generator
//   STACK_SIZE  the stack depth is tracked and its maximum recorded; labels
//               get provisional offsets; every jump counts at its largest
//   CODE_SIZE   offsets from the provisional labels; the sizes are recorded
//               and the buffer allocated
//   EMIT        the bytes are written; repeated (end_pass returns false)
//               until no label moved and no size changed
// A jump's operand never grows from one pass to the next, so all offsets
// only shrink and the repetition ends.  The final pass raises RuntimeError
// "bytecode overflow" if an offset does not fit two bytes, and gives the
// function data to the scope's raw code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/qstr.h"

enum : uint8_t {
    QL_PASS_SCOPE = 1,
    QL_PASS_STACK_SIZE = 2,
    QL_PASS_CODE_SIZE = 3,
    QL_PASS_EMIT = 4,
};

// Identifiers as scope analysis leaves them; the emitter reads the
// parameters (for their names) and the cells.
enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};
enum : uint8_t {
    ID_FLAG_IS_PARAM = 1,
    ID_FLAG_IS_STAR_PARAM = 2,
    ID_FLAG_IS_DBL_STAR_PARAM = 4,
};

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
};

// What the emitter needs of the scope being compiled.  It raises
// stack_size and sets the generator flag; the rest is the compiler's.
struct ql_emit_scope_t {
    ql_raw_code_t *raw_code;
    qstr simple_name;
    uint16_t scope_flags;
    uint16_t num_pos_args;   // free variables passed in first included
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;     // maximum depth
    uint16_t exc_stack_size; // handler nesting
    uint16_t id_info_len;
    const id_info_t *id_info;
};

// The module's tables that operands index (the compiler's).
struct ql_emit_tables_t {
    void *ctx;
    size_t (*use_qstr)(void *ctx, qstr q);
    size_t (*use_const_obj)(void *ctx, ql_obj_t o);
};

enum : uint8_t { QL_EMIT_IDOP_LOCAL_FAST, QL_EMIT_IDOP_LOCAL_DEREF };
enum : uint8_t { QL_EMIT_IDOP_GLOBAL_NAME, QL_EMIT_IDOP_GLOBAL_GLOBAL };
enum : uint8_t { QL_EMIT_ATTR_LOAD, QL_EMIT_ATTR_STORE, QL_EMIT_ATTR_DELETE };
enum : uint8_t { QL_EMIT_SUBSCR_LOAD, QL_EMIT_SUBSCR_STORE, QL_EMIT_SUBSCR_DELETE };
enum : uint8_t { QL_EMIT_SETUP_BLOCK_WITH, QL_EMIT_SETUP_BLOCK_EXCEPT, QL_EMIT_SETUP_BLOCK_FINALLY };
enum : uint8_t { QL_EMIT_BUILD_TUPLE, QL_EMIT_BUILD_LIST, QL_EMIT_BUILD_MAP, QL_EMIT_BUILD_SET, QL_EMIT_BUILD_SLICE };
enum : uint8_t { QL_EMIT_COMP_LIST, QL_EMIT_COMP_DICT, QL_EMIT_COMP_SET };
enum : uint8_t { QL_EMIT_YIELD_VALUE, QL_EMIT_YIELD_FROM };
enum : uint8_t { QL_EMIT_IMPORT_NAME, QL_EMIT_IMPORT_FROM, QL_EMIT_IMPORT_STAR };

// Binary operations beyond the runtime's, written as the operation
// followed by `not`.
inline constexpr int QL_EMIT_BINARY_OP_NOT_IN = 0x100;
inline constexpr int QL_EMIT_BINARY_OP_IS_NOT = 0x101;

// A break label with this bit leaves a for loop: its iterator is dropped.
inline constexpr unsigned QL_EMIT_BREAK_FROM_FOR = 0x8000;

// Star arguments of a call: the bitmap of starred positions is on the stack.
inline constexpr unsigned QL_EMIT_STAR_FLAG_SINGLE = 0x01;
inline constexpr unsigned QL_EMIT_STAR_FLAG_DOUBLE = 0x02;

struct emit_t;

emit_t *emit_bc_new(const ql_emit_tables_t *tables);
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void emit_bc_free(emit_t *emit);
// Without line numbers (optimisation level 3 and up) no table is written.
void emit_bc_set_line_numbers(emit_t *emit, bool enabled);

void ql_emit_bc_start_pass(emit_t *emit, int pass, ql_emit_scope_t *scope);
bool ql_emit_bc_end_pass(emit_t *emit); // false: run the EMIT pass again
bool ql_emit_bc_last_emit_was_return_value(emit_t *emit);
void ql_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void ql_emit_bc_set_source_line(emit_t *emit, size_t line);
void ql_emit_bc_label_assign(emit_t *emit, size_t label);

void ql_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ql_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void ql_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ql_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void ql_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ql_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

void ql_emit_bc_load_const_tok(emit_t *emit, int tok); // None, True, False, Ellipsis
void ql_emit_bc_load_const_small_int(emit_t *emit, ql_int_t value);
void ql_emit_bc_load_const_str(emit_t *emit, qstr qst);
void ql_emit_bc_load_const_obj(emit_t *emit, ql_obj_t obj);
void ql_emit_bc_load_null(emit_t *emit);
void ql_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void ql_emit_bc_load_build_class(emit_t *emit);
void ql_emit_bc_subscr(emit_t *emit, int kind);
void ql_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void ql_emit_bc_dup_top(emit_t *emit);
void ql_emit_bc_dup_top_two(emit_t *emit);
void ql_emit_bc_pop_top(emit_t *emit);
void ql_emit_bc_rot_two(emit_t *emit);
void ql_emit_bc_rot_three(emit_t *emit);

void ql_emit_bc_jump(emit_t *emit, size_t label);
void ql_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void ql_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// Leaves except_depth handlers; label may carry QL_EMIT_BREAK_FROM_FOR.
void ql_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void ql_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
void ql_emit_bc_with_cleanup(emit_t *emit, size_t label);
void ql_emit_bc_end_finally(emit_t *emit);
void ql_emit_bc_get_iter(emit_t *emit, bool use_stack);
void ql_emit_bc_for_iter(emit_t *emit, size_t label);
void ql_emit_bc_for_iter_end(emit_t *emit);
void ql_emit_bc_pop_except_jump(emit_t *emit, size_t label);

void ql_emit_bc_unary_op(emit_t *emit, int op);
void ql_emit_bc_binary_op(emit_t *emit, int op);
void ql_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void ql_emit_bc_store_map(emit_t *emit);
void ql_emit_bc_store_comp(emit_t *emit, int kind, size_t collection_stack_index);
void ql_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void ql_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
// With defaults, a tuple (or null) and a dict (or null) are on the stack.
void ql_emit_bc_make_function(emit_t *emit, ql_raw_code_t *child, bool has_defaults);
void ql_emit_bc_make_closure(emit_t *emit, ql_raw_code_t *child, size_t n_closed_over, bool has_defaults);
void ql_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void ql_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void ql_emit_bc_return_value(emit_t *emit);
void ql_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void ql_emit_bc_yield(emit_t *emit, int kind);
void ql_emit_bc_start_except_handler(emit_t *emit);
void ql_emit_bc_end_except_handler(emit_t *emit);
void ql_emit_bc_import(emit_t *emit, qstr qst, int kind);
