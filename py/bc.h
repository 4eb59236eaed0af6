// The code format: what a compiled function's data looks like and how a
// call's frame is set up from it.
//
// Function data is a prelude followed by the bytecode:
//   signature   n_state, n_exc_stack, scope flags and the argument counts,
//               bit-interleaved so a typical function needs one byte
//   size        n_info and n_cell, interleaved likewise
//   code info   n_info bytes: simple name, one name per argument slot (all
//               qstr indices, varints), then the line-number table
//   cell list   n_cell bytes: slots to turn into cells on entry
//   bytecode
// Numbers in operands and names are varints: 7-bit groups, most significant
// first, bit 7 set on every byte but the last.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/objfun.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/qstr.h"

// Scope flags; the low five travel in the signature.
inline constexpr unsigned QL_SCOPE_FLAG_GENERATOR = 0x01;
inline constexpr unsigned QL_SCOPE_FLAG_VARKEYWORDS = 0x02;
inline constexpr unsigned QL_SCOPE_FLAG_VARARGS = 0x04;
inline constexpr unsigned QL_SCOPE_FLAG_DEFKWARGS = 0x08;
inline constexpr unsigned QL_SCOPE_FLAG_ASYNC = 0x10;
inline constexpr unsigned QL_SCOPE_FLAG_SIGNATURE_MASK = 0x1F;

// ---- varints ---------------------------------------------------------------------------------

// Enough for any machine word in 7-bit groups.
inline constexpr size_t QL_VARINT_MAX_BYTES = (sizeof(ql_uint_t) * 8 + 6) / 7;

// Encode into out (QL_VARINT_MAX_BYTES long); returns the length.
size_t ql_encode_uint(ql_uint_t value, byte *out);
// The signed form of LOAD_CONST_SMALL_INT: two's-complement groups, the
// fewest such that bit 6 of the first carries the sign.
size_t ql_encode_sint(ql_int_t value, byte *out);
inline ql_uint_t ql_decode_uint(const byte **ptr) {
    ql_uint_t value = 0;
    byte b;
    do {
        b = *(*ptr)++;
        value = value << 7 | (b & 0x7F);
    } while (b & 0x80);
    return value;
}
ql_int_t ql_decode_sint(const byte **ptr);
// Skips a varint without decoding it.
const byte *ql_skip_uint(const byte *ptr);

// ---- prelude ---------------------------------------------------------------------------------

struct ql_bc_signature_t {
    size_t n_state;        // value slots: locals then stack; at least 1
    size_t n_exc_stack;    // handler entries
    unsigned scope_flags;  // QL_SCOPE_FLAG_*, low five bits
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// The longest signature or size header any 32-bit field set can need.
inline constexpr size_t QL_BC_SIGNATURE_MAX_BYTES = 32;
inline constexpr size_t QL_BC_SIZE_MAX_BYTES = 32;

size_t ql_bc_encode_signature(const ql_bc_signature_t *sig, byte *out);
size_t ql_bc_encode_size(size_t n_info, size_t n_cell, byte *out);
// The general decoders, for headers of more than one byte.
void ql_bc_decode_signature_long(const byte **ptr, ql_bc_signature_t *sig);
void ql_bc_decode_size_long(const byte **ptr, size_t *n_info, size_t *n_cell);

// Every call decodes the header, and most functions fit it in one byte
// each: those are decoded here without a call.
inline void ql_bc_decode_signature(const byte **ptr, ql_bc_signature_t *sig) {
    byte z = **ptr;
    if (z & 0x80) {
        ql_bc_decode_signature_long(ptr, sig);
        return;
    }
    *ptr += 1;
    sig->n_state = ((z >> 3) & 0xF) + 1;
    sig->n_exc_stack = (z >> 2) & 1;
    sig->scope_flags = 0;
    sig->n_pos_args = z & 3;
    sig->n_kwonly_args = 0;
    sig->n_def_pos_args = 0;
}
inline void ql_bc_decode_size(const byte **ptr, size_t *n_info, size_t *n_cell) {
    byte z = **ptr;
    if (z & 0x80) {
        ql_bc_decode_size_long(ptr, n_info, n_cell);
        return;
    }
    *ptr += 1;
    *n_info = (z >> 1) & 0x3F;
    *n_cell = z & 1;
}

// Everything the prelude says, with pointers into the function data.
struct ql_bc_prelude_t {
    ql_bc_signature_t sig;
    size_t n_info;
    size_t n_cell;
    const byte *code_info;   // start of the code info
    const byte *arg_names;   // after the simple name: one varint per argument slot
    const byte *line_info;   // the line-number table ...
    const byte *line_info_top; // ... ends where the code info does
    const byte *cells;       // n_cell slot numbers
    const byte *opcodes;     // first instruction
    size_t qstr_block_name_idx; // simple name, as a module qstr index
};

void ql_bc_prelude_decode(const byte *fun_data, ql_bc_prelude_t *prelude);

// ---- line-number table -------------------------------------------------------------------------

// An entry advances the bytecode offset by b and the line by l:
//   0b0LLBBBBB             b 0-31, l 0-3
//   0b1LLLBBBB 0bLLLLLLLL  b 0-15, l 0-2047 (high three bits first)
// Writes the next entry for an advance of *b bytes and *l lines, taking off
// what it covers; call until both are 0.  Returns its length (1 or 2).
size_t ql_bc_encode_line_entry(size_t *b, size_t *l, byte *out);

// The source line of the instruction at bc_offset; never reads at or past top.
size_t ql_bc_get_line(const byte *line_info, const byte *line_info_top, size_t bc_offset);

// ---- frames ----------------------------------------------------------------------------------

// One active handler: where to go, the value-stack pointer to restore (two
// low bits are flags) and the exception that was active before it.
struct ql_exc_stack_t {
    const byte *handler;
    ql_obj_t *val_sp;
    ql_obj_base_t *prev_exc;
};

// A call's frame, allocated as one block: this header, n_state value slots,
// then n_exc_stack handler entries.  Local slot i is state[n_state - 1 - i];
// the value stack grows up from state[0] (sp is state - 1 when empty).
struct ql_code_state_t {
    ql_obj_fun_bc_t *fun_bc;
    const byte *ip;
    ql_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    ql_obj_dict_t *old_globals;
    ql_obj_t state[];
};

inline ql_exc_stack_t *ql_code_state_exc_stack(ql_code_state_t *cs) {
    return (ql_exc_stack_t *)(cs->state + cs->n_state);
}
inline size_t ql_code_state_bytes(size_t n_state, size_t n_exc_stack) {
    return sizeof(ql_code_state_t) + n_state * sizeof(ql_obj_t) + n_exc_stack * sizeof(ql_exc_stack_t);
}

// Binds a call's arguments to the parameters of code_state->fun_bc (set by
// the caller, as is n_state from the signature): args holds n_args
// positional values, then n_kw (name qstr object, value) pairs.  Creates the
// *args tuple, the **kwargs dict and the cells, and leaves ip at the first
// instruction.  Raises TypeError for calls that do not fit the signature.
void ql_setup_code_state(ql_code_state_t *code_state, size_t n_args, size_t n_kw, const ql_obj_t *args);
// The same for a caller that has decoded the signature already: sig, and
// after_sig pointing just past it.
void ql_setup_code_state_decoded(ql_code_state_t *code_state, const ql_bc_signature_t *sig, const byte *after_sig,
                                 size_t n_args, size_t n_kw, const ql_obj_t *args);
