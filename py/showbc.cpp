// The disassembler.
#include "py/showbc.h"

#include "py/bc.h"
#include "py/bc0.h"

namespace {

struct opcode_name_t {
    uint8_t op;
    const char *name;
};

// Expands the opcode list into number and name pairs, so the printed names come from the list
// itself.
#define QL_BC_NAME_ENTRY(num, name) {num, #name},
constexpr opcode_name_t opcode_names[] = {QL_BC_OPCODES(QL_BC_NAME_ENTRY)};
#undef QL_BC_NAME_ENTRY

// The name of an opcode; a multi opcode is named by the start of its range
// (the table ascends).
const char *opcode_name(byte op) {
    const char *name = nullptr;
    for (const opcode_name_t &entry : opcode_names) {
        // Below the multi ranges only an exact match counts, and the result is null without one.
        // Above, each entry up to op matches and the last one wins, so the scan must not stop
        // early: an opcode inside the LOAD_FAST_MULTI range first matches
        // LOAD_CONST_SMALL_INT_MULTI.
        if (entry.op == op || (op >= QL_BC_LOAD_CONST_SMALL_INT_MULTI && entry.op < op)) {
            name = entry.name;
        }
    }
    return name;
}

// A qstr operand, after a space.
void print_qstr(const ql_print_t *print, const uint16_t *qstr_table, size_t index) {
    if (qstr_table != nullptr) {
        ql_printf(print, " %q", (qstr)qstr_table[index]);
    } else {
        ql_printf(print, " q%u", (unsigned)index);
    }
}

} // namespace

const byte *ql_showbc_print_op(const ql_print_t *print, const byte *opcodes, const byte *ip,
                               const uint16_t *qstr_table) {
    byte op = *ip++;
    // A multi opcode carries its operand in the opcode byte itself, so no further bytes are read.
    // The range tests rely on being made in ascending order.
    if (op >= QL_BC_LOAD_CONST_SMALL_INT_MULTI) {
        int value;
        if (op < QL_BC_LOAD_FAST_MULTI) {
            value = op - QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS;
        } else if (op < QL_BC_STORE_FAST_MULTI) {
            value = op - QL_BC_LOAD_FAST_MULTI;
        } else if (op < QL_BC_UNARY_OP_MULTI) {
            value = op - QL_BC_STORE_FAST_MULTI;
        } else if (op < QL_BC_UNARY_OP_MULTI + QL_BC_UNARY_OP_MULTI_COUNT) {
            value = op - QL_BC_UNARY_OP_MULTI;
        } else if (op >= QL_BC_BINARY_OP_MULTI && op < QL_BC_BINARY_OP_MULTI + QL_BC_BINARY_OP_MULTI_COUNT) {
            value = op - QL_BC_BINARY_OP_MULTI;
        } else {
            // ip is already past this byte, so a listing carries on with the next one.
            ql_printf(print, "UNDEFINED 0x%02x", op);
            return ip;
        }
        ql_printf(print, "%s %d", opcode_name(op), value);
        return ip;
    }
    const char *name = opcode_name(op);
    if (name == nullptr) {
        ql_printf(print, "UNDEFINED 0x%02x", op);
        return ip;
    }
    ql_printf(print, "%s", name);
    // The high four bits select the operand format: 0x1 has a qstr index, 0x2 and 0x3 have
    // variable-length integers, 0x4 has a jump offset, and the rest print no operand.
    switch (op >> 4) {
        case 0x1:
            print_qstr(print, qstr_table, ql_decode_uint(&ip));
            break;
        case 0x2:
        case 0x3:
            if (op == QL_BC_LOAD_CONST_SMALL_INT) {
                ql_printf(print, " %d", (int)ql_decode_sint(&ip));
            } else if (op == QL_BC_MAKE_CLOSURE || op == QL_BC_MAKE_CLOSURE_DEFARGS) {
                // The child index is decoded in its own statement because the cell count after it
                // also advances ip, and the evaluation order of call arguments is not fixed.
                unsigned child = (unsigned)ql_decode_uint(&ip);
                ql_printf(print, " child %u cells %u", child, (unsigned)*ip++);
            } else if (op == QL_BC_MAKE_FUNCTION || op == QL_BC_MAKE_FUNCTION_DEFARGS) {
                ql_printf(print, " child %u", (unsigned)ql_decode_uint(&ip));
            } else if (op == QL_BC_LOAD_CONST_OBJ) {
                ql_printf(print, " obj %u", (unsigned)ql_decode_uint(&ip));
            } else if (op >= QL_BC_CALL_FUNCTION || op == QL_BC_UNPACK_EX) {
                ql_uint_t n = ql_decode_uint(&ip);
                ql_printf(print, " %u %u", (unsigned)(n & 0xFF), (unsigned)(n >> 8));
            } else if (op == QL_BC_STORE_COMP) {
                ql_uint_t n = ql_decode_uint(&ip);
                // The low two bits are the kind and the rest the depth: 9 prints as kind 1 depth
                // 2.
                ql_printf(print, " kind %u depth %u", (unsigned)(n & 3), (unsigned)(n >> 2));
            } else {
                ql_printf(print, " %u", (unsigned)ql_decode_uint(&ip));
            }
            break;
        case 0x4: {
            bool is_long = (*ip & 0x80) != 0;
            // A set top bit in the first byte means a second byte follows with the higher bits.
            // 0x85 0x02 gives 5 + (2 << 7) = 261, while 0x05 alone gives 5.
            ptrdiff_t value = is_long ? ((ip[0] & 0x7F) | ip[1] << 7) : ip[0];
            ip += is_long ? 2 : 1;
            // Signed jumps are stored with a bias added, a different one for each length, so that
            // backward distances fit an unsigned field.
            if (ql_bc_jump_is_signed(op)) {
                value -= is_long ? QL_BC_JUMP_BIAS_2 : QL_BC_JUMP_BIAS_1;
            }
            // The distance counts from the byte after the offset, so the target must be computed
            // before UNWIND_JUMP's extra byte is consumed. It is printed relative to opcodes and
            // matches the listing's offset column.
            ql_printf(print, " %d", (int)(ip + value - opcodes));
            if (op == QL_BC_UNWIND_JUMP) {
                byte extra = *ip++;
                ql_printf(print, " handlers %u%s", extra & QL_BC_UNWIND_MAX_HANDLERS,
                          (extra & QL_BC_UNWIND_FOR_LOOP) ? " for" : "");
            }
            break;
        }
        default:
            break;
    }
    return ip;
}

void ql_showbc_print_raw_code(const ql_print_t *print, const ql_raw_code_t *rc, const uint16_t *qstr_table) {
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(rc->fun_data, &prelude);
    const ql_bc_signature_t *sig = &prelude.sig;
    ql_printf(print, "function");
    print_qstr(print, qstr_table, prelude.qstr_block_name_idx);
    ql_printf(print, ": n_state %u n_exc_stack %u flags 0x%02x args %u kwonly %u defaults %u\n",
              (unsigned)sig->n_state, (unsigned)sig->n_exc_stack, sig->scope_flags, (unsigned)sig->n_pos_args,
              (unsigned)sig->n_kwonly_args, (unsigned)sig->n_def_pos_args);
    if (prelude.arg_names != prelude.line_info) {
        ql_printf(print, "  args:");
        // The names are qstr indices packed from arg_names up to line_info; when the two are equal
        // there are none and the heading is omitted.
        for (const byte *p = prelude.arg_names; p < prelude.line_info;) {
            print_qstr(print, qstr_table, ql_decode_uint(&p));
        }
        ql_printf(print, "\n");
    }
    if (prelude.n_cell > 0) {
        ql_printf(print, "  cells:");
        for (size_t i = 0; i < prelude.n_cell; i++) {
            ql_printf(print, " %u", prelude.cells[i]);
        }
        ql_printf(print, "\n");
    }
    // The code has no end marker here: instructions run from prelude.opcodes to the end of
    // fun_data.
    const byte *end = rc->fun_data + rc->fun_data_len;
    size_t line = 0;
    for (const byte *ip = prelude.opcodes; ip < end;) {
        size_t offset = (size_t)(ip - prelude.opcodes);
        size_t ip_line = ql_bc_get_line(prelude.line_info, prelude.line_info_top, offset);
        // The heading appears on each change, so a source line is listed again when the code
        // returns to it.
        if (ip_line != line) {
            line = ip_line;
            ql_printf(print, "  line %u\n", (unsigned)line);
        }
        ql_printf(print, "  %4u ", (unsigned)offset);
        ip = ql_showbc_print_op(print, prelude.opcodes, ip, qstr_table);
        ql_printf(print, "\n");
    }
    for (size_t i = 0; i < rc->n_children; i++) {
        // Empty slots and children that aren't bytecode are skipped, and with them anything nested
        // inside.
        if (rc->children[i] == nullptr || rc->children[i]->kind != QL_CODE_BYTECODE) {
            continue;
        }
        ql_printf(print, "\n");
        // The recursion passes the same table on, as its indices belong to the module and not to
        // one function.
        ql_showbc_print_raw_code(print, rc->children[i], qstr_table);
    }
}
