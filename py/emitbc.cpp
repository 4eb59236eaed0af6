// The bytecode emitter.
//
// The function data is built in one buffer of two regions, each placed by
// the sizes of the previous pass:
//   [signature | size | code info]  [cells | bytecode]
// Labels and jump offsets count from the first instruction, so a change in
// the size of the code info (its line table follows the bytecode offsets)
// moves no label.  Writes past a region's end are dropped, never made: such
// a pass has changed a size and is repeated.
#include <string.h>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/emit.h"
#include "py/lexer.h"
#include "py/mem.h"
#include "py/objexcept.h"
#include "py/runtime_raise.h"

// A jump of the previous pass: where its operand ended, and its form.  The
// distance from there to a forward label is exact for that pass and can
// only shrink, so it decides the form of the next pass.
struct jump_t {
    // An offset from the first instruction, just past the operand and before any extra byte that
    // follows it.
    size_t end;
    // True for the three-byte form, the opcode with two operand bytes; false for the two-byte
    // form.
    bool is_long;
};

// One object serves every pass over a scope. start_pass resets what belongs to a pass, while the
// label offsets, jump records and recorded sizes carry over, because each pass lays out its output
// from what the previous one measured.
struct emit_t {
    const ql_emit_tables_t *tables;
    ql_emit_scope_t *scope;
    uint8_t pass;
    bool line_numbers;
    bool suppress; // dead code: nothing is written until the next label
    // Cleared by every stack adjustment and by every label, so it holds only while a return is the
    // latest operation.
    bool last_emit_was_return_value;
    // Set in EMIT only, when a label lands somewhere other than where the previous pass put it;
    // end_pass then asks for another round.
    bool labels_moved;
    bool jump_overflow; // some jump operand did not fit its form
    // The current depth, kept signed because deltas are applied as they come; the maximum lives in
    // scope->stack_size.
    int stack_size;

    // Position and line of the latest line-table entry. The table stores differences, so each new
    // entry is measured from these two.
    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    // Kept from one pass to the next: until a label is assigned again, its entry is the position
    // from the previous pass, which forward jumps rely on.
    size_t *label_offsets;

    // This pass.
    size_t info_offset;      // from the start of the buffer
    size_t code_info_start;  // where the code info proper starts
    size_t bytecode_offset;  // from the first instruction
    // Cells take one byte each between the info region and the first instruction, so this count
    // shifts every instruction's place in the buffer.
    size_t n_cell;
    // The previous pass.
    size_t info_size;        // signature, size and code info
    // Size of the code info alone. The prelude writes it ahead of the code info itself, so the
    // value has to come from the pass before.
    size_t n_info;
    size_t bytecode_size;    // instructions only
    // Passed to the raw code by the final pass, which is why emit_bc_free does not release it.
    byte *code_base;
    size_t code_alloc;

    // Jumps in emission order, as the previous pass placed them.
    size_t jump_index;
    // Number of jumps the STACK_SIZE pass counted; a jump at or past this index has no usable
    // record and is treated as long.
    size_t n_jumps;
    size_t jump_alloc;
    jump_t *jumps;
    uint8_t *label_seen; // assigned in this pass: a backward target

    // Index the next child will get. It restarts at zero in each pass, so the same child gets the
    // same index as long as the calls come in the same order.
    size_t ct_cur_child;
    size_t n_children;
    ql_raw_code_t **children;
};

// Zeroing leaves the arrays null and the label count at 0, so labels are ignored until
// emit_bc_set_max_num_labels is called. The tables are kept by pointer and must outlive the
// emitter.
emit_t *emit_bc_new(const ql_emit_tables_t *tables) {
    emit_t *emit = m_new_obj(emit_t);
    memset(emit, 0, sizeof(*emit));
    emit->tables = tables;
    emit->line_numbers = true;
    return emit;
}

// Must come before the passes that place labels. The new arrays are not cleared here: start_pass
// clears label_seen, and STACK_SIZE fills label_offsets before a later pass depends on them.
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = m_new(size_t, max_num_labels);
    emit->label_seen = m_new(uint8_t, max_num_labels);
}

void emit_bc_set_line_numbers(emit_t *emit, bool enabled) { emit->line_numbers = enabled; }

// The counts given must be those used at allocation. The children array, like the code buffer,
// stays with the raw code.
void emit_bc_free(emit_t *emit) {
    m_del(size_t, emit->label_offsets, emit->max_num_labels);
    m_del(uint8_t, emit->label_seen, emit->max_num_labels);
    m_del(jump_t, emit->jumps, emit->jump_alloc);
    m_del(emit_t, emit, 1);
}

// Does not return, so callers go on after their limit check as if the value were in range.
QL_NORETURN static void raise_limit(ql_rom_error_text_t msg) { ql_raise_msg(&ql_type_SyntaxError, msg); }

// ---- writing ------------------------------------------------------------------------------------

static void write_info(emit_t *emit, const byte *data, size_t len) {
    // info_size is the previous pass's size. With info_size 10 and info_offset 8, three bytes
    // would end at 11, so they are dropped.
    if (emit->pass == QL_PASS_EMIT && emit->info_offset + len <= emit->info_size) {
        memcpy(emit->code_base + emit->info_offset, data, len);
    }
    // Advances even when the bytes were dropped, so end_pass sees the size really needed and can
    // place the next pass by it.
    emit->info_offset += len;
}

static void write_info_uint(emit_t *emit, ql_uint_t value) {
    byte buf[QL_VARINT_MAX_BYTES];
    write_info(emit, buf, ql_encode_uint(value, buf));
}

static void write_code(emit_t *emit, const byte *data, size_t len) {
    // Leaves before the offset moves, so dead code takes no space in any pass.
    if (emit->suppress) {
        return;
    }
    if (emit->pass == QL_PASS_EMIT) {
        // Uses the recorded info_size, not the running info_offset, which still grows as line
        // entries are added. With info_size 12, 2 cells and offset 5, the byte goes to 19.
        size_t pos = emit->info_size + emit->n_cell + emit->bytecode_offset;
        if (emit->bytecode_offset + len <= emit->bytecode_size && pos + len <= emit->code_alloc) {
            memcpy(emit->code_base + pos, data, len);
        }
    }
    emit->bytecode_offset += len;
}

// The frame's slot count (locals and stack) is a 16-bit field.
static void adjust_stack(emit_t *emit, int delta) {
    emit->stack_size += delta;
    if (emit->stack_size > (int)emit->scope->stack_size) {
        // With 65530 locals, a depth of 5 still fits in 65535 and a depth of 6 raises.
        if (emit->stack_size + emit->scope->num_locals > 0xFFFF) {
            raise_limit(QL_ERROR_TEXT("expression too deep"));
        }
        emit->scope->stack_size = (uint16_t)emit->stack_size;
    }
    // Runs for every opcode after SCOPE, so ql_emit_bc_return_value has to set the flag after
    // emitting its opcode, not before.
    emit->last_emit_was_return_value = false;
}

// Every opcode goes through here first: SCOPE emits nothing.
static bool begin_op(emit_t *emit, int stack_delta) {
    if (emit->pass == QL_PASS_SCOPE) {
        return false;
    }
    // The depth is tracked for dead code too, as suppression is only looked at in write_code. The
    // count therefore stays in step with the compiler's calls up to the next label.
    adjust_stack(emit, stack_delta);
    return true;
}

static void op_byte(emit_t *emit, int stack_delta, byte op) {
    if (begin_op(emit, stack_delta)) {
        write_code(emit, &op, 1);
    }
}

static void op_uint(emit_t *emit, int stack_delta, byte op, ql_uint_t value) {
    if (begin_op(emit, stack_delta)) {
        // Opcode and operand go out in a single write, so they are kept or dropped together.
        byte buf[1 + QL_VARINT_MAX_BYTES];
        buf[0] = op;
        write_code(emit, buf, 1 + ql_encode_uint(value, buf + 1));
    }
}

static void op_qstr(emit_t *emit, int stack_delta, byte op, qstr qst) {
    // begin_op would be too late as a guard: the argument below is evaluated first, and SCOPE must
    // not enter names in the module's table.
    if (emit->pass != QL_PASS_SCOPE) {
        op_uint(emit, stack_delta, op, emit->tables->use_qstr(emit->tables->ctx, qst));
    }
}

static size_t label_offset(emit_t *emit, size_t label) {
    // A label out of range reads as 0 instead of reaching past the array; label_assign ignores
    // such a label as well.
    return label < emit->max_num_labels ? emit->label_offsets[label] : 0;
}

// One operand byte carries seven bits of offset: -64 to 63 for opcodes that may jump backwards, 0
// to 127 for those that only go forward.
static bool fits_short(bool is_signed, ptrdiff_t offset) {
    return is_signed ? (offset >= -64 && offset <= 63) : (offset >= 0 && offset <= 127);
}

// A jump with its operand and the extra bytes that follow it.  Offsets are
// from the end of the operand.  The form is the shortest that the previous
// pass's distance allows, so it never grows from pass to pass; a forward
// offset is taken from the label's previous position, exact once no label
// moves any more.
static void op_jump(emit_t *emit, int stack_delta, byte op, size_t label, const byte *extra, size_t n_extra) {
    if (!begin_op(emit, stack_delta)) {
        return;
    }
    // Taken for dead jumps too, so that index i means the same jump in every pass.
    size_t index = emit->jump_index++;
    // Opcode, two operand bytes and one extra byte; n_extra must not exceed 1.
    byte buf[3 + 1];
    buf[0] = op;
    size_t len;
    bool is_signed = ql_bc_jump_is_signed(op);
    ptrdiff_t target = (ptrdiff_t)label_offset(emit, label);
    if (emit->pass == QL_PASS_STACK_SIZE) {
        if (index >= emit->jump_alloc) {
            // Grows 0, 8, 24, 56 and so on. Only STACK_SIZE adds records; later passes rewrite
            // them in place.
            size_t alloc = emit->jump_alloc * 2 + 8;
            emit->jumps = m_renew(jump_t, emit->jumps, alloc);
            emit->jump_alloc = alloc;
        }
        len = 3;
        buf[1] = buf[2] = 0;
    } else {
        // If the label was already assigned in this pass, its offset is this pass's own and the
        // distance is exact.
        bool backward = label < emit->max_num_labels && emit->label_seen[label];
        // Once a jump has been short it stays short. Without this, a jump could switch between the
        // two forms and the passes might never settle.
        bool may_be_long = index >= emit->n_jumps || emit->jumps[index].is_long;
        bool is_short;
        if (backward) {
            // The 2 is the length of the short form itself. From offset 100 to a target at 50 the
            // distance is 50 - 102 = -52, which fits; to a target at 30 it is -72, which needs the
            // long form.
            is_short = fits_short(is_signed, target - (ptrdiff_t)(emit->bytecode_offset + 2));
        } else {
            // Both positions come from the previous pass, since this pass has not reached the
            // label yet. A jump that ended at 43 with its label at 100 has distance 57 and can be
            // short.
            is_short = index < emit->n_jumps && fits_short(is_signed, target - (ptrdiff_t)emit->jumps[index].end);
        }
        is_short = is_short || !may_be_long;
        len = is_short ? 2 : 3;
        // Measured with the form now chosen. For a forward label the target may still be the old
        // position, so the operand can be wrong in a pass that will be repeated.
        ptrdiff_t offset = target - (ptrdiff_t)(emit->bytecode_offset + len);
        bool live = !emit->suppress; // a dead jump is not written
        if (is_short) {
            if (live && !fits_short(is_signed, offset)) {
                emit->jump_overflow = true; // labels will still move, or the code is too big
            }
            // Bit 7 stays clear here and is set in the long form, which tells the two apart. The
            // bias makes signed offsets non-negative.
            buf[1] = (byte)((offset + (is_signed ? QL_BC_JUMP_BIAS_1 : 0)) & 0x7F);
        } else {
            // Fifteen bits, low seven first. A value of 300 becomes 0xAC, 0x02: 300 & 0x7F is 44,
            // or 0x2C, with 0x80 added, and 300 >> 7 is 2.
            ptrdiff_t value = offset + (is_signed ? QL_BC_JUMP_BIAS_2 : 0);
            if (live && (value < 0 || value > 0x7FFF)) {
                emit->jump_overflow = true;
            }
            buf[1] = (byte)(0x80 | (value & 0x7F));
            buf[2] = (byte)((value >> 7) & 0xFF);
        }
    }
    // Overwrites the previous pass's record, so it must follow the decisions above that read it.
    // The end is taken before the extra bytes are added, because offsets count from the operand.
    if (index < emit->jump_alloc) {
        emit->jumps[index].end = emit->bytecode_offset + len;
        emit->jumps[index].is_long = len == 3;
    }
    for (size_t i = 0; i < n_extra; i++) {
        buf[len++] = extra[i];
    }
    write_code(emit, buf, len);
}

static void end_of_block(emit_t *emit) {
    if (emit->pass != QL_PASS_SCOPE) {
        // Holds until the next label_assign, the point where control can arrive again, or the
        // start of the next pass.
        emit->suppress = true;
    }
}

// ---- passes -------------------------------------------------------------------------------------

static void write_prelude(emit_t *emit) {
    ql_emit_scope_t *scope = emit->scope;
    ql_bc_signature_t sig;
    // stack_size is already the full maximum here, since the STACK_SIZE pass ran over the whole
    // scope. Three locals and a depth of 5 give 8 slots; an empty frame still gets one.
    size_t n_state = (size_t)scope->num_locals + scope->stack_size;
    sig.n_state = n_state > 0 ? n_state : 1;
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    byte buf[QL_BC_SIGNATURE_MAX_BYTES];
    write_info(emit, buf, ql_bc_encode_signature(&sig, buf));

    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        n_cell += scope->id_info[i].kind == ID_INFO_KIND_CELL;
    }
    // Set before any instruction is written, because write_code adds it to every position.
    emit->n_cell = n_cell;
    // n_info is the previous pass's figure, as the code info has yet to be written. If it turns
    // out different, end_pass has the pass repeated with the new one.
    write_info(emit, buf, ql_bc_encode_size(emit->n_info, n_cell, buf));

    // Everything from here to the end of the info region, names and line table, counts as n_info.
    emit->code_info_start = emit->info_offset;
    write_info_uint(emit, emit->tables->use_qstr(emit->tables->ctx, scope->simple_name));
    // One name per argument slot; a slot that is no parameter (a free
    // variable passed in first) is "*".
    size_t n_args = (size_t)scope->num_pos_args + scope->num_kwonly_args;
    // Slots run over positional arguments first, then keyword-only ones, and are matched by local
    // number, so the order of id_info does not matter.
    for (size_t slot = 0; slot < n_args; slot++) {
        qstr name = QL_QSTR__star_;
        for (size_t i = 0; i < scope->id_info_len; i++) {
            const id_info_t *id = &scope->id_info[i];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == slot) {
                name = id->qst;
                break;
            }
        }
        write_info_uint(emit, emit->tables->use_qstr(emit->tables->ctx, name));
    }

    // The cells open the second region.
    size_t cell = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind != ID_INFO_KIND_CELL) {
            continue;
        }
        // Each cell is stored as one byte holding its local number, so a cell in local 256 or
        // above cannot be expressed.
        if (id->local_num > 0xFF) {
            raise_limit(QL_ERROR_TEXT("too many local variables"));
        }
        // Based on the same recorded info_size as write_code, which keeps cells and instructions
        // adjacent.
        size_t pos = emit->info_size + cell++;
        if (emit->pass == QL_PASS_EMIT && pos < emit->code_alloc) {
            emit->code_base[pos] = (byte)id->local_num;
        }
    }
}

// Expects the passes in the order SCOPE, STACK_SIZE, CODE_SIZE, then EMIT until end_pass returns
// true. Each depends on what the one before recorded.
void ql_emit_bc_start_pass(emit_t *emit, int pass, ql_emit_scope_t *scope) {
    emit->pass = (uint8_t)pass;
    emit->scope = scope;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->last_emit_was_return_value = false;
    emit->labels_moved = false;
    emit->jump_overflow = false;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->info_offset = 0;
    emit->bytecode_offset = 0;
    emit->jump_index = 0;
    emit->ct_cur_child = 0;
    // Only the seen marks are cleared; the offsets must survive, as forward jumps read them before
    // their labels are assigned again.
    for (size_t i = 0; i < emit->max_num_labels; i++) {
        emit->label_seen[i] = 0;
    }
    // Forgets the sizes and buffers of an earlier scope. The jumps array is kept and reused, with
    // n_jumps at 0 marking its records as stale.
    if (pass == QL_PASS_STACK_SIZE) {
        scope->stack_size = 0;
        emit->info_size = emit->n_info = emit->bytecode_size = 0;
        emit->code_base = nullptr;
        emit->code_alloc = 0;
        emit->n_jumps = 0;
        emit->children = nullptr;
        emit->n_children = 0;
    }
    if (pass == QL_PASS_CODE_SIZE) {
        // Every jump starts out long, as the provisional labels assumed.
        emit->children = m_new(ql_raw_code_t *, emit->n_children);
        for (size_t i = 0; i < emit->n_children; i++) {
            emit->children[i] = nullptr;
        }
    }
    // Has to precede the first instruction, since it sets n_cell and starts the info region that
    // line entries are appended to.
    if (pass >= QL_PASS_CODE_SIZE) {
        write_prelude(emit);
    }
}

// Returns true when the pass needs no repetition. Only an EMIT pass that changed something returns
// false; the one that changed nothing hands over the code.
bool ql_emit_bc_end_pass(emit_t *emit) {
    switch (emit->pass) {
        case QL_PASS_STACK_SIZE:
            emit->n_jumps = emit->jump_index;
            emit->n_children = emit->ct_cur_child;
            return true;
        case QL_PASS_CODE_SIZE:
        case QL_PASS_EMIT:
            break;
        default:
            return true;
    }
    size_t n_info = emit->info_offset - emit->code_info_start;
    // Any difference means the bytes just written were placed or encoded by outdated sizes. When
    // nothing differs, no write was dropped and every jump offset is exact.
    bool changed = emit->info_offset != emit->info_size || n_info != emit->n_info ||
                   emit->bytecode_offset != emit->bytecode_size || emit->labels_moved;
    emit->info_size = emit->info_offset;
    emit->n_info = n_info;
    emit->bytecode_size = emit->bytecode_offset;
    size_t total = emit->info_size + emit->n_cell + emit->bytecode_size;
    if (emit->pass == QL_PASS_CODE_SIZE || changed) {
        // The buffer only grows; a pass that shrinks the code keeps the larger allocation.
        if (total > emit->code_alloc) {
            emit->code_base = emit->code_base == nullptr ? (byte *)m_malloc_without_collect(total)
                                                         : m_renew(byte, emit->code_base, total);
            emit->code_alloc = total;
        }
        return emit->pass == QL_PASS_CODE_SIZE;
    }
    // Tested only once nothing changes any more. In an earlier pass the same flag may just mean
    // that labels were still moving.
    if (emit->jump_overflow) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("bytecode overflow"));
    }
    // Passes total, the bytes in use, which can be less than code_alloc after the jumps have
    // shrunk.
    ql_emit_glue_assign_bytecode(emit->scope->raw_code, emit->code_base, total,
                                 (const ql_raw_code_t *const *)emit->children, emit->n_children,
                                 emit->scope->scope_flags);
    return true;
}

bool ql_emit_bc_last_emit_was_return_value(emit_t *emit) { return emit->last_emit_was_return_value; }

// Makes room for n values above the current depth without changing it.
static void reserve_stack(emit_t *emit, int n) {
    // From depth 3 with n = 2 the recorded maximum becomes at least 5 while the depth returns to
    // 3.
    ql_emit_bc_adjust_stack_size(emit, n);
    ql_emit_bc_adjust_stack_size(emit, -n);
}

void ql_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass != QL_PASS_SCOPE) {
        adjust_stack(emit, delta);
    }
}

void ql_emit_bc_set_source_line(emit_t *emit, size_t line) {
    // A line at or before the latest one gets no entry, so its code is attributed to the line
    // already recorded.
    if (emit->pass < QL_PASS_CODE_SIZE || !emit->line_numbers || line <= emit->last_source_line) {
        return;
    }
    size_t b = emit->bytecode_offset - emit->last_source_line_offset;
    size_t l = line - emit->last_source_line;
    // One entry may cover only part of the two distances. The encoder takes what it covers off b
    // and l, and the loop runs until both reach 0.
    while (b > 0 || l > 0) {
        byte entry[2];
        write_info(emit, entry, ql_bc_encode_line_entry(&b, &l, entry));
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

void ql_emit_bc_label_assign(emit_t *emit, size_t label) {
    // A label makes code reachable again, so writing resumes even when the label index is rejected
    // below.
    emit->suppress = false;
    emit->last_emit_was_return_value = false;
    if (emit->pass == QL_PASS_SCOPE || label >= emit->max_num_labels) {
        return;
    }
    // Compared before the entry is overwritten, while it still holds the previous pass's position.
    if (emit->pass == QL_PASS_EMIT && emit->label_offsets[label] != emit->bytecode_offset) {
        emit->labels_moved = true;
    }
    emit->label_offsets[label] = emit->bytecode_offset;
    emit->label_seen[label] = 1;
}

// ---- names and constants ----------------------------------------------------------------------------

// Locals 0-15 have one-byte forms.
static void op_local(emit_t *emit, int stack_delta, byte multi_op, byte op, size_t local_num) {
    // The number is folded into the opcode: local 3 is the single byte multi_op + 3, while local
    // 16 takes an opcode and an operand.
    if (multi_op != 0 && local_num < QL_BC_FAST_MULTI_COUNT) {
        op_byte(emit, stack_delta, (byte)(multi_op + local_num));
    } else {
        op_uint(emit, stack_delta, op, local_num);
    }
}

void ql_emit_bc_load_local(emit_t *emit, qstr, size_t local_num, int kind) {
    if (kind == QL_EMIT_IDOP_LOCAL_FAST) {
        op_local(emit, 1, QL_BC_LOAD_FAST_MULTI, QL_BC_LOAD_FAST_N, local_num);
    } else {
        op_uint(emit, 1, QL_BC_LOAD_DEREF, local_num);
    }
}

void ql_emit_bc_store_local(emit_t *emit, qstr, size_t local_num, int kind) {
    if (kind == QL_EMIT_IDOP_LOCAL_FAST) {
        op_local(emit, -1, QL_BC_STORE_FAST_MULTI, QL_BC_STORE_FAST_N, local_num);
    } else {
        op_uint(emit, -1, QL_BC_STORE_DEREF, local_num);
    }
}

void ql_emit_bc_delete_local(emit_t *emit, qstr, size_t local_num, int kind) {
    op_uint(emit, 0, kind == QL_EMIT_IDOP_LOCAL_FAST ? QL_BC_DELETE_FAST : QL_BC_DELETE_DEREF, local_num);
}

void ql_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    op_qstr(emit, 1, kind == QL_EMIT_IDOP_GLOBAL_NAME ? QL_BC_LOAD_NAME : QL_BC_LOAD_GLOBAL, qst);
}

void ql_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    op_qstr(emit, -1, kind == QL_EMIT_IDOP_GLOBAL_NAME ? QL_BC_STORE_NAME : QL_BC_STORE_GLOBAL, qst);
}

void ql_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    op_qstr(emit, 0, kind == QL_EMIT_IDOP_GLOBAL_NAME ? QL_BC_DELETE_NAME : QL_BC_DELETE_GLOBAL, qst);
}

void ql_emit_bc_load_const_tok(emit_t *emit, int tok) {
    switch (tok) {
        case QL_TOKEN_KW_FALSE:
            op_byte(emit, 1, QL_BC_LOAD_CONST_FALSE);
            break;
        case QL_TOKEN_KW_NONE:
            op_byte(emit, 1, QL_BC_LOAD_CONST_NONE);
            break;
        case QL_TOKEN_KW_TRUE:
            op_byte(emit, 1, QL_BC_LOAD_CONST_TRUE);
            break;
        default: // the ellipsis
            // Any token other than the three above ends here; the ellipsis has no opcode of its
            // own and goes through the constant table.
            ql_emit_bc_load_const_obj(emit, QL_CONST_ELLIPSIS);
            break;
    }
}

void ql_emit_bc_load_const_small_int(emit_t *emit, ql_int_t value) {
    // Values in this range are folded into the opcode. Others use the signed encoding, as they may
    // be negative.
    if (value >= QL_BC_SMALL_INT_MULTI_MIN && value <= QL_BC_SMALL_INT_MULTI_MAX) {
        op_byte(emit, 1, (byte)(QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + value));
    } else if (begin_op(emit, 1)) {
        byte buf[1 + QL_VARINT_MAX_BYTES];
        buf[0] = QL_BC_LOAD_CONST_SMALL_INT;
        write_code(emit, buf, 1 + ql_encode_sint(value, buf + 1));
    }
}

void ql_emit_bc_load_const_str(emit_t *emit, qstr qst) { op_qstr(emit, 1, QL_BC_LOAD_CONST_STRING, qst); }

void ql_emit_bc_load_const_obj(emit_t *emit, ql_obj_t obj) {
    // As in op_qstr, the guard keeps SCOPE from registering the constant.
    if (emit->pass != QL_PASS_SCOPE) {
        op_uint(emit, 1, QL_BC_LOAD_CONST_OBJ, emit->tables->use_const_obj(emit->tables->ctx, obj));
    }
}

void ql_emit_bc_load_null(emit_t *emit) { op_byte(emit, 1, QL_BC_LOAD_NULL); }

void ql_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    // A method load turns the object into two slots, hence +1. With two arguments the depth is +3,
    // and call_method's -1 - 2 brings it back to the object's slot, now the result.
    op_qstr(emit, is_super ? -1 : 1, is_super ? QL_BC_LOAD_SUPER_METHOD : QL_BC_LOAD_METHOD, qst);
}

void ql_emit_bc_load_build_class(emit_t *emit) { op_byte(emit, 1, QL_BC_LOAD_BUILD_CLASS); }

// Deleting stores the null object.
void ql_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == QL_EMIT_SUBSCR_LOAD) {
        op_byte(emit, -1, QL_BC_LOAD_SUBSCR);
        return;
    }
    if (kind == QL_EMIT_SUBSCR_DELETE) {
        // The store takes its value from below the container and index, so the null pushed on top
        // is rotated under both. Net effect: +1 - 3 = -2.
        ql_emit_bc_load_null(emit);
        ql_emit_bc_rot_three(emit);
    }
    op_byte(emit, -3, QL_BC_STORE_SUBSCR);
}

void ql_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == QL_EMIT_ATTR_LOAD) {
        op_qstr(emit, 0, QL_BC_LOAD_ATTR, qst);
        return;
    }
    if (kind == QL_EMIT_ATTR_DELETE) {
        // Same scheme with one operand less: the null goes below the object, and +1 - 2 removes
        // just the object.
        ql_emit_bc_load_null(emit);
        ql_emit_bc_rot_two(emit);
    }
    op_qstr(emit, -2, QL_BC_STORE_ATTR, qst);
}

void ql_emit_bc_dup_top(emit_t *emit) { op_byte(emit, 1, QL_BC_DUP_TOP); }
void ql_emit_bc_dup_top_two(emit_t *emit) { op_byte(emit, 2, QL_BC_DUP_TOP_TWO); }
void ql_emit_bc_pop_top(emit_t *emit) { op_byte(emit, -1, QL_BC_POP_TOP); }
void ql_emit_bc_rot_two(emit_t *emit) { op_byte(emit, 0, QL_BC_ROT_TWO); }
void ql_emit_bc_rot_three(emit_t *emit) { op_byte(emit, 0, QL_BC_ROT_THREE); }

// ---- control flow -----------------------------------------------------------------------------------

void ql_emit_bc_jump(emit_t *emit, size_t label) {
    op_jump(emit, 0, QL_BC_JUMP, label, nullptr, 0);
    end_of_block(emit);
}

void ql_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    op_jump(emit, -1, cond ? QL_BC_POP_JUMP_IF_TRUE : QL_BC_POP_JUMP_IF_FALSE, label, nullptr, 0);
}

void ql_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    // The -1 describes the path that falls through. The taken jump keeps its value, which matches
    // the depth at the label once the other path has pushed its own.
    op_jump(emit, -1, cond ? QL_BC_JUMP_IF_TRUE_OR_POP : QL_BC_JUMP_IF_FALSE_OR_POP, label, nullptr, 0);
}

void ql_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    bool from_for = (label & QL_EMIT_BREAK_FROM_FOR) != 0;
    // The flag shares the label's word and must be removed before the label is looked up.
    label &= ~(size_t)QL_EMIT_BREAK_FROM_FOR;
    if (except_depth == 0) {
        // The iterator's four slots go first; the loop's own accounting
        // covers them, as the code after a break is dead.
        if (from_for && emit->pass != QL_PASS_SCOPE) {
            static const byte pops[4] = {QL_BC_POP_TOP, QL_BC_POP_TOP, QL_BC_POP_TOP, QL_BC_POP_TOP};
            // Written directly instead of through op_byte, so the pops leave the tracked depth
            // alone.
            write_code(emit, pops, sizeof(pops));
        }
        ql_emit_bc_jump(emit, label);
        return;
    }
    if (except_depth > QL_BC_UNWIND_MAX_HANDLERS) {
        raise_limit(QL_ERROR_TEXT("too many nested blocks"));
    }
    // One byte holds both the handler count and the for-loop flag, which is why the count is
    // limited above.
    byte extra = (byte)(except_depth | (from_for ? QL_BC_UNWIND_FOR_LOOP : 0));
    // The interpreter pushes the target and the handler count.
    reserve_stack(emit, 2);
    op_jump(emit, 0, QL_BC_UNWIND_JUMP, label, &extra, 1);
    end_of_block(emit);
}

void ql_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    // Indexed by kind, so the order must follow the QL_EMIT_SETUP_BLOCK_ values.
    static const byte ops[] = {QL_BC_SETUP_WITH, QL_BC_SETUP_EXCEPT, QL_BC_SETUP_FINALLY};
    // A return or break through the block enters its handler with two
    // values above the level the block saved (the stack as it is now).
    reserve_stack(emit, 2);
    // A with block holds __exit__ and the manager below its value.
    op_jump(emit, kind == QL_EMIT_SETUP_BLOCK_WITH ? 2 : 0, ops[kind], label, nullptr, 0);
}

void ql_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    // Only the normal exit runs this load; the label follows it, so a jump to the handler skips
    // the None and brings its own value.
    ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
    ql_emit_bc_label_assign(emit, label);
    // Room to call __exit__; the -4 takes back that and the with block's +2.
    op_byte(emit, 2, QL_BC_WITH_CLEANUP);
    // Starting at depth d with the manager on top: setup gives d+2, storing the value d+1, None
    // d+2, and the cleanup peaks at d+4. The -4 returns to d, and end_finally's pop leaves d-1,
    // the manager gone.
    ql_emit_bc_adjust_stack_size(emit, -4);
}

void ql_emit_bc_end_finally(emit_t *emit) { op_byte(emit, -1, QL_BC_END_FINALLY); }

void ql_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    // The stack form spreads the iterator over four slots, one of them the iterable's own, hence
    // +3. The other form replaces the object in place.
    op_byte(emit, use_stack ? 3 : 0, use_stack ? QL_BC_GET_ITER_STACK : QL_BC_GET_ITER);
}

// The +1 is the item pushed when the loop goes on; the exhausted path jumps to label without it.
void ql_emit_bc_for_iter(emit_t *emit, size_t label) { op_jump(emit, 1, QL_BC_FOR_ITER, label, nullptr, 0); }

// The exhausted loop drops the iterator's four slots.
void ql_emit_bc_for_iter_end(emit_t *emit) { ql_emit_bc_adjust_stack_size(emit, -4); }

void ql_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    op_jump(emit, 0, QL_BC_POP_EXCEPT_JUMP, label, nullptr, 0);
    end_of_block(emit);
}

// ---- operators, containers, calls -------------------------------------------------------------------------

void ql_emit_bc_unary_op(emit_t *emit, int op) { op_byte(emit, 0, (byte)(QL_BC_UNARY_OP_MULTI + op)); }

void ql_emit_bc_binary_op(emit_t *emit, int op) {
    // Negated tests have no opcode of their own: `a not in b` is emitted as the `in` test followed
    // by `not`.
    bool negate = op == QL_EMIT_BINARY_OP_NOT_IN || op == QL_EMIT_BINARY_OP_IS_NOT;
    if (op == QL_EMIT_BINARY_OP_NOT_IN) {
        op = QL_BINARY_OP_IN;
    } else if (op == QL_EMIT_BINARY_OP_IS_NOT) {
        op = QL_BINARY_OP_IS;
    }
    op_byte(emit, -1, (byte)(QL_BC_BINARY_OP_MULTI + op));
    if (negate) {
        ql_emit_bc_unary_op(emit, QL_UNARY_OP_NOT);
    }
}

void ql_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    static const byte ops[] = {QL_BC_BUILD_TUPLE, QL_BC_BUILD_LIST, QL_BC_BUILD_MAP, QL_BC_BUILD_SET,
                               QL_BC_BUILD_SLICE};
    // A map starts without taking values from the stack, and store_map adds its pairs later. The
    // other kinds turn n values into one, so a tuple of three changes the depth by -2.
    int delta = kind == QL_EMIT_BUILD_MAP ? 1 : 1 - (int)n_args;
    op_uint(emit, delta, ops[kind], n_args);
}

void ql_emit_bc_store_map(emit_t *emit) { op_byte(emit, -2, QL_BC_STORE_MAP); }

// The collection sits collection_stack_index below the item (a dict's one
// further down, below key and value).
void ql_emit_bc_store_comp(emit_t *emit, int kind, size_t collection_stack_index) {
    size_t is_dict = kind == QL_EMIT_COMP_DICT;
    // The low two bits hold the kind. With index 3, a list gives 3 << 2 | 0 = 12 and a dict 4 << 2
    // | 1 = 17. A dict entry pops key and value, the others one item.
    op_uint(emit, -1 - (int)is_dict, QL_BC_STORE_COMP, (collection_stack_index + is_dict) << 2 | (size_t)kind);
}

void ql_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    // The sequence is replaced by its items, so zero targets still pop one value.
    op_uint(emit, (int)n_args - 1, QL_BC_UNPACK_SEQUENCE, n_args);
}

void ql_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    if (n_left > 0xFF || n_right > 0xFF) {
        raise_limit(QL_ERROR_TEXT("too many targets in star assignment"));
    }
    // The sequence goes; n_left + n_right items and one list for the star arrive. For `a, *b, c`
    // the depth grows by 2 and the operand is 1 | 1 << 8 = 257.
    op_uint(emit, (int)(n_left + n_right), QL_BC_UNPACK_EX, n_left | n_right << 8);
}

// The child's index in this scope's children; the same in every pass.
static size_t use_child(emit_t *emit, ql_raw_code_t *child) {
    size_t index = emit->ct_cur_child++;
    // STACK_SIZE only counts, as the array does not exist until CODE_SIZE.
    if (emit->pass >= QL_PASS_CODE_SIZE && index < emit->n_children) {
        emit->children[index] = child;
    }
    return index;
}

void ql_emit_bc_make_function(emit_t *emit, ql_raw_code_t *child, bool has_defaults) {
    if (emit->pass == QL_PASS_SCOPE) {
        return;
    }
    size_t index = use_child(emit, child);
    // With defaults, two values are popped and the function pushed, hence -1.
    op_uint(emit, has_defaults ? -1 : 1, has_defaults ? QL_BC_MAKE_FUNCTION_DEFARGS : QL_BC_MAKE_FUNCTION, index);
}

void ql_emit_bc_make_closure(emit_t *emit, ql_raw_code_t *child, size_t n_closed_over, bool has_defaults) {
    if (n_closed_over > 0xFF) {
        raise_limit(QL_ERROR_TEXT("too many closed-over variables"));
    }
    // Comes before use_child so that SCOPE counts no child. Each closed-over variable is popped:
    // two of them without defaults give 1 - 2 = -1.
    if (!begin_op(emit, (has_defaults ? -1 : 1) - (int)n_closed_over)) {
        return;
    }
    size_t index = use_child(emit, child);
    byte buf[2 + QL_VARINT_MAX_BYTES];
    buf[0] = has_defaults ? QL_BC_MAKE_CLOSURE_DEFARGS : QL_BC_MAKE_CLOSURE;
    size_t len = 1 + ql_encode_uint(index, buf + 1);
    // The count follows the variable-length index as a single byte, which is the reason for the
    // 255 limit.
    buf[len++] = (byte)n_closed_over;
    write_code(emit, buf, len);
}

static void op_call(emit_t *emit, int stack_delta, byte op, size_t n_positional, size_t n_keyword,
                    unsigned star_flags) {
    if (n_positional > 0xFF || n_keyword > 0xFF) {
        raise_limit(QL_ERROR_TEXT("too many arguments"));
    }
    // A keyword argument occupies two slots, name and value. `f(1, 2, k=3)` removes 2 + 2 = 4,
    // leaving the result in the function's slot, with the operand 2 | 1 << 8 = 258.
    stack_delta -= (int)(n_positional + 2 * n_keyword);
    if (star_flags != 0) {
        // Relies on the star variant having the opcode right after the plain one. The additional
        // -1 is the bitmap.
        op_uint(emit, stack_delta - 1, (byte)(op + 1), n_positional | n_keyword << 8);
    } else {
        op_uint(emit, stack_delta, op, n_positional | n_keyword << 8);
    }
}

void ql_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    op_call(emit, 0, QL_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void ql_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    // The method occupies two slots before its arguments, and one of them receives the result.
    op_call(emit, -1, QL_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void ql_emit_bc_return_value(emit_t *emit) {
    op_byte(emit, -1, QL_BC_RETURN_VALUE);
    end_of_block(emit);
    emit->last_emit_was_return_value = true;
}

void ql_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    static const byte ops[] = {QL_BC_RAISE_LAST, QL_BC_RAISE_OBJ, QL_BC_RAISE_FROM};
    // n_args selects the opcode and must be 0, 1 or 2; the same number of values is popped.
    op_byte(emit, -(int)n_args, ops[n_args]);
    end_of_block(emit);
}

void ql_emit_bc_yield(emit_t *emit, int kind) {
    if (emit->pass == QL_PASS_SCOPE) {
        // Set this early so that the flag is in scope_flags before CODE_SIZE encodes the
        // signature.
        emit->scope->scope_flags |= QL_SCOPE_FLAG_GENERATOR;
        return;
    }
    // A plain yield exchanges the yielded value for the one sent in, so the depth stays the same;
    // `yield from` takes two values and leaves one result.
    op_byte(emit, kind == QL_EMIT_YIELD_FROM ? -1 : 0, kind == QL_EMIT_YIELD_FROM ? QL_BC_YIELD_FROM : QL_BC_YIELD_VALUE);
}

// The handler starts with the exception and the handler's bookkeeping on
// the stack.
void ql_emit_bc_start_except_handler(emit_t *emit) { ql_emit_bc_adjust_stack_size(emit, 4); }
// Against the +4 at the start, one slot stays counted, the amount that end_finally pops.
void ql_emit_bc_end_except_handler(emit_t *emit) { ql_emit_bc_adjust_stack_size(emit, -3); }

void ql_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    switch (kind) {
        case QL_EMIT_IMPORT_NAME:
            // Two values, the level and the list of names, are replaced by the module.
            op_qstr(emit, -1, QL_BC_IMPORT_NAME, qst);
            break;
        case QL_EMIT_IMPORT_FROM:
            // The module stays on the stack below the imported name, so further names can be taken
            // from it.
            op_qstr(emit, 1, QL_BC_IMPORT_FROM, qst);
            break;
        default:
            op_byte(emit, -1, QL_BC_IMPORT_STAR);
            break;
    }
}
