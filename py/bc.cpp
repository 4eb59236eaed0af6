// Encoding and decoding the code format, and binding call arguments.
#include "py/bc.h"

#include <string.h>

#include "py/map.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/runtime_raise.h"

// ---- varints ---------------------------------------------------------------------------------

// Writes groups[0 .. n) (least significant first) most significant first.
static size_t put_groups(const byte *groups, size_t n, byte *out) {
    for (size_t i = 0; i < n; i++) {
        // Each byte but the last carries 0x80 to say that another follows. The groups of 300, 0x2C
        // and 0x02, come out as 0x82 0x2C.
        out[i] = groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
    }
    return n;
}

// The do-while emits one group even for zero, which encodes as the single byte 0x00. out needs
// room for up to QL_VARINT_MAX_BYTES.
size_t ql_encode_uint(ql_uint_t value, byte *out) {
    byte groups[QL_VARINT_MAX_BYTES];
    size_t n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    return put_groups(groups, n, out);
}

size_t ql_encode_sint(ql_int_t value, byte *out) {
    byte groups[QL_VARINT_MAX_BYTES];
    size_t n = 0;
    for (;;) {
        byte group = value & 0x7F;
        groups[n++] = group;
        value >>= 7; // arithmetic: the sign stays
        bool sign_bit = (group & 0x40) != 0;
        // Stops once the remaining value is only sign and bit 6 of the last group already shows
        // that sign. For 64 the first group is 0x40, which alone would read as negative, so a zero
        // group follows and the bytes are 0x80 0x40. -1 fits in 0x7F.
        if ((value == 0 && !sign_bit) || (value == -1 && sign_bit)) {
            break;
        }
    }
    return put_groups(groups, n, out);
}

ql_int_t ql_decode_sint(const byte **ptr) {
    const byte *p = *ptr;
    // Bit 6 of the first byte is the sign, so a negative value starts from all ones and the shifts
    // below keep the upper bits set. Working in the unsigned type keeps the left shifts well
    // defined.
    ql_uint_t value = (*p & 0x40) ? (ql_uint_t)-1 : 0;
    byte b;
    do {
        b = *p++;
        value = value << 7 | (b & 0x7F);
    } while (b & 0x80);
    *ptr = p;
    return (ql_int_t)value;
}

// Looks only at the continuation bits, so it skips signed and unsigned varints alike. There is no
// end pointer: the bytes must contain a terminated varint.
const byte *ql_skip_uint(const byte *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

// ---- prelude ---------------------------------------------------------------------------------

size_t ql_bc_encode_signature(const ql_bc_signature_t *sig, byte *out) {
    // The state size is stored less one, so n_state must be at least 1. Flags outside the
    // signature mask are dropped.
    size_t S = sig->n_state - 1, E = sig->n_exc_stack, F = sig->scope_flags & QL_SCOPE_FLAG_SIGNATURE_MASK;
    size_t A = sig->n_pos_args, K = sig->n_kwonly_args, D = sig->n_def_pos_args;
    size_t n = 0;
    // The first byte holds four bits of S, one of E and two of A, enough for small functions. With
    // n_state 5, one handler and two positionals it is 4 << 3 | 1 << 2 | 2 = 0x26, and no second
    // byte is needed.
    out[n++] = (byte)((S & 0xF) << 3 | (E & 1) << 2 | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    while (S | E | F | A | K | D) {
        // The previous byte learns only now that another follows. Adding one default to the 0x26
        // example gives 0xA6 0x01. F, K and D have no place in the first byte, so a nonzero one
        // forces a continuation.
        out[n - 1] |= 0x80;
        out[n++] = (byte)((F & 1) << 6 | (S & 3) << 4 | (K & 1) << 3 | (A & 1) << 2 | (E & 1) << 1 | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    return n;
}

// Puts bits into *field at *shift; bits past the word (corrupt data) are dropped.
static void add_bits(size_t *field, unsigned *shift, size_t bits, unsigned width) {
    // Shifting by the word's width or more is undefined in C++, hence the test. The shift count
    // still advances, so later bits of an overlong field stay out as well.
    if (*shift < 8 * sizeof(size_t)) {
        *field |= bits << *shift;
    }
    *shift += width;
}

// The one-bit fields of a continuation byte's seven payload bits, each put
// in its own lane of LANE_BITS bits: flags, keyword-only count,
// positional count, handler count, default count.  Shifting a byte's
// entry by its position adds it to all five fields at once.
inline constexpr unsigned LANE_BITS = 6;

// Lookup table over the seven payload bits of a continuation byte. Five lanes of six bits use 30
// bits and so fit a uint32_t. The two state-size bits, 4 and 5, have no lane, so payloads
// differing only there share the same entry value.
struct signature_lanes_t {
    uint32_t of_byte[128];
    constexpr signature_lanes_t() : of_byte() {
        for (unsigned z = 0; z < 128; z++) {
            // For payload 0x09, bits 3 and 0 are set: one keyword-only bit lands at bit 6 and one
            // default bit at bit 24.
            of_byte[z] = ((z >> 6) & 1) | ((z >> 3) & 1) << LANE_BITS | ((z >> 2) & 1) << (2 * LANE_BITS) |
                         ((z >> 1) & 1) << (3 * LANE_BITS) | (z & 1) << (4 * LANE_BITS);
        }
    }
};
// Being constexpr, the table is computed at compile time and costs no start-up work.
static constexpr signature_lanes_t SIGNATURE_LANES;

// Reads a signature of any length in three stages: up to six continuation bytes through the lane
// table, up to the fourteenth by direct shifts, and the rest through add_bits. n counts
// continuation bytes across the first two stages and fixes where the next bits go. On return *ptr
// is just past the signature.
void ql_bc_decode_signature_long(const byte **ptr, ql_bc_signature_t *sig) {
    const byte *p = *ptr;
    byte z = *p++;
    size_t S = (z >> 3) & 0xF, E = (z >> 2) & 1, F = 0, A = z & 3, K = 0, D = 0;
    // The first continuation bytes fill the lanes; state sizes take two
    // bits a byte and go in directly.
    unsigned n = 0;
    uint32_t lanes = 0;
    // The limit is the lane width: at n = 5 an entry reaches the top bit of each lane, and one
    // more shift would spill into the neighbouring field.
    for (; (z & 0x80) && n < LANE_BITS; n++) {
        z = *p++;
        lanes |= SIGNATURE_LANES.of_byte[z & 0x7F] << n;
        // Four bits of S came from the first byte, so continuation byte n supplies bits 4 + 2n and
        // 5 + 2n.
        S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
    }
    const uint32_t lane = (1u << LANE_BITS) - 1;
    F = lanes & lane;
    K = (lanes >> LANE_BITS) & lane;
    // A already has two bits and E one bit from the first byte, so their lanes are moved up by
    // that much; F, K and D start in the continuation bytes and need no shift.
    A |= (size_t)((lanes >> (2 * LANE_BITS)) & lane) << 2;
    E |= (size_t)((lanes >> (3 * LANE_BITS)) & lane) << 1;
    D = (lanes >> (4 * LANE_BITS)) & lane;
    // Up to the fourteenth continuation byte no field can reach past the
    // word, so these skip the range checks corrupt data needs further on.
    for (; (z & 0x80) && n < 14; n++) {
        z = *p++;
        F |= (size_t)((z >> 6) & 1) << n;
        // At n = 13 this fills bits 30 and 31, the last of a 32-bit size_t; a further byte would
        // shift by 32.
        S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
        K |= (size_t)((z >> 3) & 1) << n;
        A |= (size_t)((z >> 2) & 1) << (2 + n);
        E |= (size_t)((z >> 1) & 1) << (1 + n);
        D |= (size_t)(z & 1) << n;
    }
    // Takes up each field's position where the direct shifts ended; if no continuation bytes
    // remain, the values go unused.
    unsigned s_shift = 4 + 2 * n, e_shift = 1 + n, f_shift = n, a_shift = 2 + n, k_shift = n, d_shift = n;
    while (z & 0x80) {
        z = *p++;
        add_bits(&F, &f_shift, (z >> 6) & 1, 1);
        add_bits(&S, &s_shift, (z >> 4) & 3, 2);
        add_bits(&K, &k_shift, (z >> 3) & 1, 1);
        add_bits(&A, &a_shift, (z >> 2) & 1, 1);
        add_bits(&E, &e_shift, (z >> 1) & 1, 1);
        add_bits(&D, &d_shift, z & 1, 1);
    }
    *ptr = p;
    // Undoes the minus one applied by ql_bc_encode_signature.
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = (unsigned)F;
    sig->n_pos_args = A;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
}

// Interleaves the two sizes, six bits of n_info and one of n_cell per byte, lowest bits first,
// unlike the varints above. For n_info 70 and n_cell 1 the bytes are 0x8D (6 << 1 | 1, plus the
// continuation bit) and 0x02. Two zeros still take one byte.
size_t ql_bc_encode_size(size_t n_info, size_t n_cell, byte *out) {
    size_t n = 0;
    do {
        byte z = (byte)((n_info & 0x3F) << 1 | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if (n_info | n_cell) {
            z |= 0x80;
        }
        out[n++] = z;
    } while (n_info | n_cell);
    return n;
}

void ql_bc_decode_size_long(const byte **ptr, size_t *n_info, size_t *n_cell) {
    const byte *p = *ptr;
    size_t I = 0, C = 0;
    // The fields grow at different rates, six bits and one bit a byte, so each has its own shift.
    // 0x8D 0x02 gives I = 6 + (1 << 6) = 70 and C = 1.
    unsigned i_shift = 0, c_shift = 0;
    byte z;
    do {
        z = *p++;
        add_bits(&I, &i_shift, (z >> 1) & 0x3F, 6);
        add_bits(&C, &c_shift, z & 1, 1);
    } while (z & 0x80);
    *ptr = p;
    *n_info = I;
    *n_cell = C;
}

// The part of the prelude a call needs after the signature: the argument
// names, the cells and the first instruction (not the line table, which
// only a traceback reads and which costs a walk over the argument names to
// find).  p is just past the signature.
static void decode_call_prelude_rest(const byte *p, ql_bc_prelude_t *prelude) {
    ql_bc_decode_size(&p, &prelude->n_info, &prelude->n_cell);
    prelude->code_info = p;
    // n_info counts from just after the size bytes, so the block name, argument names and line
    // table all lie below top, and the cells start at it.
    const byte *top = p + prelude->n_info;
    // Decoding the block name also moves p on to the first argument name.
    prelude->qstr_block_name_idx = ql_decode_uint(&p);
    prelude->arg_names = p;
    // Null marks the line table as not located; ql_bc_prelude_decode replaces both pointers.
    prelude->line_info = nullptr;
    prelude->line_info_top = nullptr;
    prelude->cells = top;
    // Each cell entry is a single byte, so the first instruction is n_cell bytes after the cells
    // begin.
    prelude->opcodes = top + prelude->n_cell;
}

// The full decode, for readers that need line numbers: after the part a call needs, it steps over
// all argument names, because the line table begins where they end.
void ql_bc_prelude_decode(const byte *fun_data, ql_bc_prelude_t *prelude) {
    const byte *p = fun_data;
    ql_bc_decode_signature(&p, &prelude->sig);
    decode_call_prelude_rest(p, prelude);
    const byte *top = prelude->cells;
    p = prelude->arg_names;
    for (size_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args && p < top; i++) {
        p = ql_skip_uint(p);
    }
    // The last skip can step past top when the name data is damaged; the clamp then leaves an
    // empty line table rather than a start beyond its end.
    prelude->line_info = p < top ? p : top;
    prelude->line_info_top = top;
}

// ---- line-number table -------------------------------------------------------------------------

size_t ql_bc_encode_line_entry(size_t *b, size_t *l, byte *out) {
    // Writes one entry covering as much of *b bytecode bytes and *l lines as fits, and subtracts
    // it from both. The caller repeats until both are zero, so a large step becomes several
    // entries.
    size_t bytes = *b, lines = *l;
    // The short form has five bits for bytes and two for lines. It is used when at most two such
    // entries cover the lines, or when the byte count is too big for the long form's four bits.
    if (lines <= 6 || bytes > 15) {
        size_t take_b = bytes < 31 ? bytes : 31;
        // Lines are held back until the last chunk of bytes, since a reader adds them only after
        // passing an entry's bytes. 40 bytes and 5 lines become 0x1F (31, 0), 0x69 (9, 3) and 0x40
        // (0, 2).
        size_t take_l = bytes > 31 ? 0 : (lines < 3 ? lines : 3);
        out[0] = (byte)(take_l << 5 | take_b);
        *b -= take_b;
        *l -= take_l;
        return 1;
    }
    // The long form has eleven bits for lines, hence 2047: three in the first byte and eight in
    // the second. 5 bytes and 300 lines give 0x95 0x2C.
    size_t take_l = lines < 2047 ? lines : 2047;
    out[0] = (byte)(0x80 | (take_l >> 8) << 4 | bytes);
    out[1] = (byte)(take_l & 0xFF);
    *b = 0;
    *l -= take_l;
    return 2;
}

size_t ql_bc_get_line(const byte *line_info, const byte *line_info_top, size_t bc_offset) {
    size_t line = 1;
    const byte *p = line_info;
    while (p < line_info_top) {
        size_t b, l;
        if (*p & 0x80) {
            if (p + 1 >= line_info_top) {
                break; // a truncated entry ends the table
            }
            b = *p & 0xF;
            l = (size_t)((*p >> 4) & 7) << 8 | p[1];
            p += 2;
        } else {
            b = *p & 0x1F;
            l = *p >> 5;
            p += 1;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}

// ---- binding call arguments ----------------------------------------------------------------------

// The qstr of the argument slot i (< A + K) named in the code info.
static qstr arg_name(const ql_bc_prelude_t *prelude, const ql_module_context_t *context, size_t i) {
    // Names are varints of differing length, so slot i is found by stepping over the i before it.
    const byte *p = prelude->arg_names;
    for (size_t j = 0; j < i; j++) {
        p = ql_skip_uint(p);
    }
    return context->qstr_table[ql_decode_uint(&p)];
}

QL_NORETURN static void raise_positional_count(size_t expected, size_t given) {
    ql_raise_TypeError_varg(QL_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)expected,
                            (int)given);
}

QL_NORETURN static void raise_multiple_values(qstr name) {
    ql_raise_TypeError_varg(QL_ERROR_TEXT("function got multiple values for argument '%q'"), name);
}

// Matches the keyword arguments against the parameter names; unmatched
// ones go into dict_kwargs (null when the function has no **kwargs).
static void bind_keywords(const ql_bc_prelude_t *prelude, const ql_module_context_t *context, ql_obj_t *fast,
                          size_t n_kw, const ql_obj_t *kw_args, ql_obj_t dict_kwargs) {
    size_t n_names = prelude->sig.n_pos_args + prelude->sig.n_kwonly_args;
    for (size_t k = 0; k < n_kw; k++) {
        ql_obj_t name_obj = kw_args[2 * k];
        // The key is read as a qstr without a test, so callers must pass qstr objects as keyword
        // names. Matching is then a comparison of qstr numbers.
        qstr name = ql_obj_qstr_value(name_obj);
        // One pass over the names in slot order.
        size_t slot = 0;
        for (const byte *p = prelude->arg_names; slot < n_names; slot++) {
            // Decoding moves p to the next name, so slot and p advance together. Without a match
            // the loop ends with slot equal to n_names.
            if (context->qstr_table[ql_decode_uint(&p)] == name) {
                break;
            }
        }
        if (slot < n_names) {
            // A filled slot means a positional or an earlier keyword already gave this parameter.
            // This works only while unfilled slots are void and defaults have not been stored yet.
            if (fast[-(ptrdiff_t)slot] != QL_OBJ_VOID) {
                raise_multiple_values(name);
            }
            fast[-(ptrdiff_t)slot] = kw_args[2 * k + 1];
            continue;
        }
        if (dict_kwargs == QL_OBJ_VOID) {
            ql_raise_TypeError_varg(QL_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        ql_map_t *map = &((ql_obj_dict_t *)QL_OBJ_TO_PTR(dict_kwargs))->map;
        // Looked up before storing, so a name repeated among the surplus keywords raises instead
        // of reaching the store.
        if (ql_map_lookup(map, name_obj, QL_MAP_LOOKUP) != nullptr) {
            raise_multiple_values(name);
        }
        ql_obj_dict_store(dict_kwargs, name_obj, kw_args[2 * k + 1]);
    }
}

// The general binding: surplus positional arguments, keywords, defaults,
// *args and **kwargs.  prelude describes code_state->fun_bc.
static void bind_general(ql_code_state_t *code_state, const ql_bc_prelude_t &prelude, size_t n_args, size_t n_kw,
                         const ql_obj_t *args) {
    ql_obj_fun_bc_t *self = code_state->fun_bc;
    const size_t n_state = code_state->n_state;
    const size_t A = prelude.sig.n_pos_args, K = prelude.sig.n_kwonly_args;
    // Capping D at A keeps the A - D below from wrapping if the prelude claims more defaults than
    // parameters.
    const size_t D = prelude.sig.n_def_pos_args < A ? prelude.sig.n_def_pos_args : A;
    const unsigned flags = prelude.sig.scope_flags;

    // Zero bytes stand for QL_OBJ_VOID here; the checks below rely on that to tell unfilled slots
    // from filled ones.
    memset(code_state->state, 0, n_state * sizeof(ql_obj_t));
    ql_obj_t *fast = &code_state->state[n_state - 1]; // slot i is fast[-i]
    size_t next_extra_slot = A + K;                    // *args, then **kwargs

    if (n_args > A) {
        if (!(flags & QL_SCOPE_FLAG_VARARGS)) {
            raise_positional_count(A, n_args);
        }
        // The increment makes the slot after the tuple the one for **kwargs; a function without
        // *args leaves **kwargs directly after the named parameters.
        fast[-(ptrdiff_t)next_extra_slot++] = ql_obj_new_tuple(n_args - A, args + A);
    } else {
        if (flags & QL_SCOPE_FLAG_VARARGS) {
            fast[-(ptrdiff_t)next_extra_slot++] = QL_CONST_EMPTY_TUPLE;
        }
        if (n_kw == 0 && !(flags & QL_SCOPE_FLAG_DEFKWARGS)) {
            // Without keywords, only defaults can fill the gap. Testing before the loop keeps its
            // index into extra_args from going below zero.
            if (n_args + D < A) {
                raise_positional_count(A - D, n_args);
            }
            for (size_t i = n_args; i < A; i++) {
                // Defaults belong to the last D parameters. With A = 3, D = 2 and one argument
                // given, slots 1 and 2 take extra_args[0] and extra_args[1].
                fast[-(ptrdiff_t)i] = self->extra_args[i - (A - D)];
            }
        }
    }
    size_t n_pos = n_args < A ? n_args : A;
    for (size_t i = 0; i < n_pos; i++) {
        fast[-(ptrdiff_t)i] = args[i];
    }

    if (n_kw > 0 || (flags & QL_SCOPE_FLAG_DEFKWARGS)) {
        ql_obj_t dict_kwargs = QL_OBJ_VOID;
        if (flags & QL_SCOPE_FLAG_VARKEYWORDS) {
            dict_kwargs = ql_obj_new_dict(n_kw);
            fast[-(ptrdiff_t)next_extra_slot] = dict_kwargs;
        }
        // The order matters: positionals are in place so that a keyword repeating one is caught,
        // and defaults come afterwards because a slot filled by a default would make a valid
        // keyword look like a duplicate.
        bind_keywords(&prelude, self->context, fast, n_kw, args + n_args, dict_kwargs);
        for (size_t i = A - D; i < A; i++) {
            if (fast[-(ptrdiff_t)i] == QL_OBJ_VOID) {
                fast[-(ptrdiff_t)i] = self->extra_args[i - (A - D)];
            }
        }
        // Checks the parameters without defaults from the last to the first, so the highest
        // missing one is named, by its zero-based slot. Decrementing in the condition lets the
        // unsigned index stop cleanly when A equals D.
        for (size_t i = A - D; i-- > 0;) {
            if (fast[-(ptrdiff_t)i] == QL_OBJ_VOID) {
                ql_raise_TypeError_varg(QL_ERROR_TEXT("function missing required positional argument #%d"), (int)i);
            }
        }
        ql_map_t *kw_defaults = nullptr;
        if (flags & QL_SCOPE_FLAG_DEFKWARGS) {
            // The dictionary of keyword-only defaults is stored right after the D positional
            // defaults.
            kw_defaults = &((ql_obj_dict_t *)QL_OBJ_TO_PTR(self->extra_args[D]))->map;
        }
        for (size_t i = A; i < A + K; i++) {
            // A keyword-only argument the call supplied wins; the name is decoded and the defaults
            // searched only for the slots still void.
            if (fast[-(ptrdiff_t)i] != QL_OBJ_VOID) {
                continue;
            }
            qstr name = arg_name(&prelude, self->context, i);
            ql_map_elem_t *elem = nullptr;
            if (kw_defaults != nullptr) {
                elem = ql_map_lookup(kw_defaults, ql_obj_new_qstr(name), QL_MAP_LOOKUP);
            }
            if (elem == nullptr) {
                ql_raise_TypeError_varg(QL_ERROR_TEXT("function missing required keyword argument '%q'"), name);
            }
            fast[-(ptrdiff_t)i] = elem->value;
        }
    } else {
        // No keywords were passed and there are no keyword-only defaults, so any keyword-only
        // parameter is certainly missing.
        if (K > 0) {
            ql_raise_TypeError(QL_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (flags & QL_SCOPE_FLAG_VARKEYWORDS) {
            // The function body still expects a dictionary in this slot, even when no keywords
            // were passed.
            fast[-(ptrdiff_t)next_extra_slot] = ql_obj_new_dict(0);
        }
    }
}

// Slots from the top down: the arguments, then nothing.  A typical frame
// has a handful of other slots, cleared by plain stores rather than a
// library call that costs more than the clearing.
static void bind_exact(ql_code_state_t *code_state, size_t n_args, const ql_obj_t *args) {
    ql_obj_t *state = code_state->state;
    // The caller must ensure n_args does not exceed n_state. With n_state 5 and two arguments,
    // these go to state[4] and state[3], and the lower three slots are cleared.
    const size_t n_clear = code_state->n_state - n_args;
    ql_obj_t *fast = &state[code_state->n_state - 1];
    for (size_t i = 0; i < n_args; i++) {
        fast[-(ptrdiff_t)i] = args[i];
    }
    // Enters at the highest slot to clear and falls through to state[0]: n_clear 3 clears
    // state[2], state[1] and state[0]. More than eight slots go to memset.
    switch (n_clear) {
        case 8: state[7] = QL_OBJ_VOID; [[fallthrough]];
        case 7: state[6] = QL_OBJ_VOID; [[fallthrough]];
        case 6: state[5] = QL_OBJ_VOID; [[fallthrough]];
        case 5: state[4] = QL_OBJ_VOID; [[fallthrough]];
        case 4: state[3] = QL_OBJ_VOID; [[fallthrough]];
        case 3: state[2] = QL_OBJ_VOID; [[fallthrough]];
        case 2: state[1] = QL_OBJ_VOID; [[fallthrough]];
        case 1: state[0] = QL_OBJ_VOID; [[fallthrough]];
        case 0: break;
        default: memset(state, 0, n_clear * sizeof(ql_obj_t)); break;
    }
}

// Prepares a frame from an already decoded signature; after_sig must point just past it. The
// caller must have set fun_bc and n_state in code_state, since neither is taken from sig here. It
// empties the stacks, binds the arguments, wraps the cell variables and sets ip last.
void ql_setup_code_state_decoded(ql_code_state_t *code_state, const ql_bc_signature_t *sig, const byte *after_sig,
                                 size_t n_args, size_t n_kw, const ql_obj_t *args) {
    code_state->exc_sp_idx = 0;
    // One below state[0] means an empty value stack; the arguments occupy the opposite end of the
    // same array.
    code_state->sp = &code_state->state[0] - 1;
    const byte *p = after_sig;
    size_t n_info, n_cell;
    ql_bc_decode_size(&p, &n_info, &n_cell);
    const byte *cells = p + n_info;
    const unsigned general_flags = QL_SCOPE_FLAG_VARARGS | QL_SCOPE_FLAG_VARKEYWORDS | QL_SCOPE_FLAG_DEFKWARGS;
    if (n_args == sig->n_pos_args && n_kw == 0 && sig->n_kwonly_args == 0 && !(sig->scope_flags & general_flags)) {
        // Exactly the positional parameters: nothing to match or fill in.
        bind_exact(code_state, n_args, args);
    } else {
        ql_bc_prelude_t prelude;
        // The signature is reused rather than decoded again; only the general path pays for
        // locating the argument names.
        prelude.sig = *sig;
        decode_call_prelude_rest(after_sig, &prelude);
        bind_general(code_state, prelude, n_args, n_kw, args);
    }

    const size_t n_state = code_state->n_state;
    ql_obj_t *fast = &code_state->state[n_state - 1];
    for (size_t c = 0; c < n_cell; c++) {
        size_t slot = cells[c];
        if (slot >= n_state) {
            continue; // corrupt data must not write outside the frame
        }
        // Runs after binding because a cell takes over the slot's current value, which may be an
        // argument. Wrapping earlier would let the binding overwrite the cell.
        fast[-(ptrdiff_t)slot] = ql_obj_new_cell(fast[-(ptrdiff_t)slot]);
    }
    // The instructions start right after the cell list, the same address decode_call_prelude_rest
    // stores as opcodes.
    code_state->ip = cells + n_cell;
}

// Entry for callers without a decoded signature: reads it from the function's bytecode and passes
// on the position just after it. The decoded n_state is not copied into code_state, which must
// have its own set already.
void ql_setup_code_state(ql_code_state_t *code_state, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const byte *p = code_state->fun_bc->bytecode;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&p, &sig);
    ql_setup_code_state_decoded(code_state, &sig, p, n_args, n_kw, args);
}
