// The operand form of every opcode, for code that walks bytecode it does
// not execute: the .qlx loader's checks and the writer's table count.
// Undefined opcodes have the form QL_QLX_OP_UNDEFINED.
#pragma once

#include <stdint.h>

#include "py/bc0.h"

enum : uint8_t {
    // Must stay the first enumerator, so that it is zero: the table builder starts from a zeroed
    // table, and entries it never sets keep this form.
    QL_QLX_OP_UNDEFINED,
    QL_QLX_OP_NONE,
    QL_QLX_OP_QSTR,
    QL_QLX_OP_UINT,
    QL_QLX_OP_SINT,
    QL_QLX_OP_OBJ,
    QL_QLX_OP_SLOT,
    QL_QLX_OP_CHILD,
    QL_QLX_OP_CLOSURE, // child index and a byte
    QL_QLX_OP_JUMP,
    QL_QLX_OP_UNWIND, // jump offset and a byte
    QL_QLX_OP_MULTI_SLOT,
};

// The named opcodes are matched first because the test on the high four bits below would class
// them by range alone. That test knows nothing of gaps: 0x1D comes out as QL_QLX_OP_QSTR here,
// though the finished table has it undefined. Look forms up in ql_qlx_operand_form instead.
constexpr uint8_t ql_qlx_form_of(unsigned op) {
    switch (op) {
        case QL_BC_LOAD_CONST_SMALL_INT:
            return QL_QLX_OP_SINT;
        case QL_BC_LOAD_CONST_OBJ:
            return QL_QLX_OP_OBJ;
        case QL_BC_LOAD_FAST_N:
        case QL_BC_LOAD_DEREF:
        case QL_BC_STORE_FAST_N:
        case QL_BC_STORE_DEREF:
        case QL_BC_DELETE_FAST:
        case QL_BC_DELETE_DEREF:
            return QL_QLX_OP_SLOT;
        case QL_BC_MAKE_FUNCTION:
        case QL_BC_MAKE_FUNCTION_DEFARGS:
            return QL_QLX_OP_CHILD;
        case QL_BC_MAKE_CLOSURE:
        case QL_BC_MAKE_CLOSURE_DEFARGS:
            return QL_QLX_OP_CLOSURE;
        case QL_BC_UNWIND_JUMP:
            return QL_QLX_OP_UNWIND;
        default:
            break;
    }
    switch (op >> 4) {
        case 0x1:
            return QL_QLX_OP_QSTR;
        case 0x2:
        case 0x3:
            return QL_QLX_OP_UINT;
        case 0x4:
            return QL_QLX_OP_JUMP;
        default:
            // These opcodes have no operand bytes after them, so code that walks the bytecode
            // steps over the opcode alone.
            return op >= 0xB0 && op <= 0xCF ? QL_QLX_OP_MULTI_SLOT : QL_QLX_OP_NONE;
    }
}

struct ql_qlx_form_table_t {
    uint8_t form[256];
    constexpr uint8_t operator[](unsigned op) const { return form[op]; }
};

constexpr ql_qlx_form_table_t ql_qlx_make_form_table() {
    ql_qlx_form_table_t t{};
#define QL_BC_MARK_DEFINED(num, name) t.form[num] = ql_qlx_form_of(num);
    QL_BC_OPCODES(QL_BC_MARK_DEFINED)
#undef QL_BC_MARK_DEFINED
    for (unsigned op = 0x70; op <= 0xF9; op++) {
        // This range is filled in by number, except 0xD4 to 0xD6, which the loop leaves as they
        // were.
        if (op < 0xD4 || op > 0xD6) {
            t.form[op] = ql_qlx_form_of(op);
        }
    }
    return t;
}

// Built at compile time and inline, so the files that include this header share one constant
// table.
inline constexpr ql_qlx_form_table_t ql_qlx_operand_form = ql_qlx_make_form_table();
static_assert(ql_qlx_operand_form[QL_BC_LOAD_CONST_STRING] == QL_QLX_OP_QSTR &&
              ql_qlx_operand_form[0x1D] == QL_QLX_OP_UNDEFINED);
static_assert(ql_qlx_operand_form[QL_BC_FOR_ITER] == QL_QLX_OP_JUMP && ql_qlx_operand_form[0xD5] == QL_QLX_OP_UNDEFINED);
