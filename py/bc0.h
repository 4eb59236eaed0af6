// Opcode numbers of the bytecode.
//
// The high nibble of an opcode gives the form of its operand, so the
// interpreter and the disassembler can skip an instruction without knowing it:
//   0x1_          qstr index (varint into the module's qstr table)
//   0x2_, 0x3_    unsigned varint: count, slot, object or child index
//                 (LOAD_CONST_SMALL_INT: signed varint; MAKE_CLOSURE* add a
//                 byte with the number of cells)
//   0x4_          jump offset, relative to the end of the operand; up to
//                 POP_JUMP_IF_FALSE signed (biased), later ones unsigned
//                 (UNWIND_JUMP adds a byte after the offset: handlers to
//                 leave | 0x80 for a for loop; its offset still counts from
//                 the end of the offset bytes)
//   0x5_, 0x6_    no operand
//   0x70 ...      "multi" opcodes: the operand is part of the opcode
// Numbers not listed are undefined; the interpreter rejects them.
#pragma once

#include <stdint.h>

#define QL_BC_OPCODES(X)                        \
    X(0x10, LOAD_CONST_STRING)                  \
    X(0x11, LOAD_NAME)                          \
    X(0x12, LOAD_GLOBAL)                        \
    X(0x13, LOAD_ATTR)                          \
    X(0x14, LOAD_METHOD)                        \
    X(0x15, LOAD_SUPER_METHOD)                  \
    X(0x16, STORE_NAME)                         \
    X(0x17, STORE_GLOBAL)                       \
    X(0x18, STORE_ATTR)                         \
    X(0x19, DELETE_NAME)                        \
    X(0x1A, DELETE_GLOBAL)                      \
    X(0x1B, IMPORT_NAME)                        \
    X(0x1C, IMPORT_FROM)                        \
    X(0x20, MAKE_CLOSURE)                       \
    X(0x21, MAKE_CLOSURE_DEFARGS)               \
    X(0x22, LOAD_CONST_SMALL_INT)               \
    X(0x23, LOAD_CONST_OBJ)                     \
    X(0x24, LOAD_FAST_N)                        \
    X(0x25, LOAD_DEREF)                         \
    X(0x26, STORE_FAST_N)                       \
    X(0x27, STORE_DEREF)                        \
    X(0x28, DELETE_FAST)                        \
    X(0x29, DELETE_DEREF)                       \
    X(0x2A, BUILD_TUPLE)                        \
    X(0x2B, BUILD_LIST)                         \
    X(0x2C, BUILD_MAP)                          \
    X(0x2D, BUILD_SET)                          \
    X(0x2E, BUILD_SLICE)                        \
    X(0x2F, STORE_COMP)                         \
    X(0x30, UNPACK_SEQUENCE)                    \
    X(0x31, UNPACK_EX)                          \
    X(0x32, MAKE_FUNCTION)                      \
    X(0x33, MAKE_FUNCTION_DEFARGS)              \
    X(0x34, CALL_FUNCTION)                      \
    X(0x35, CALL_FUNCTION_VAR_KW)               \
    X(0x36, CALL_METHOD)                        \
    X(0x37, CALL_METHOD_VAR_KW)                 \
    X(0x40, UNWIND_JUMP)                        \
    X(0x42, JUMP)                               \
    X(0x43, POP_JUMP_IF_TRUE)                   \
    X(0x44, POP_JUMP_IF_FALSE)                  \
    X(0x45, JUMP_IF_TRUE_OR_POP)                \
    X(0x46, JUMP_IF_FALSE_OR_POP)               \
    X(0x47, SETUP_WITH)                         \
    X(0x48, SETUP_EXCEPT)                       \
    X(0x49, SETUP_FINALLY)                      \
    X(0x4A, POP_EXCEPT_JUMP)                    \
    X(0x4B, FOR_ITER)                           \
    X(0x50, LOAD_CONST_FALSE)                   \
    X(0x51, LOAD_CONST_NONE)                    \
    X(0x52, LOAD_CONST_TRUE)                    \
    X(0x53, LOAD_NULL)                          \
    X(0x54, LOAD_BUILD_CLASS)                   \
    X(0x55, LOAD_SUBSCR)                        \
    X(0x56, STORE_SUBSCR)                       \
    X(0x57, DUP_TOP)                            \
    X(0x58, DUP_TOP_TWO)                        \
    X(0x59, POP_TOP)                            \
    X(0x5A, ROT_TWO)                            \
    X(0x5B, ROT_THREE)                          \
    X(0x5C, WITH_CLEANUP)                       \
    X(0x5D, END_FINALLY)                        \
    X(0x5E, GET_ITER)                           \
    X(0x5F, GET_ITER_STACK)                     \
    X(0x62, STORE_MAP)                          \
    X(0x63, RETURN_VALUE)                       \
    X(0x64, RAISE_LAST)                         \
    X(0x65, RAISE_OBJ)                          \
    X(0x66, RAISE_FROM)                         \
    X(0x67, YIELD_VALUE)                        \
    X(0x68, YIELD_FROM)                         \
    X(0x69, IMPORT_STAR)                        \
    X(0x70, LOAD_CONST_SMALL_INT_MULTI)         \
    X(0xB0, LOAD_FAST_MULTI)                    \
    X(0xC0, STORE_FAST_MULTI)                   \
    X(0xD0, UNARY_OP_MULTI)                     \
    X(0xD7, BINARY_OP_MULTI)

#define QL_BC_DEFINE_OPCODE(num, name) QL_BC_##name = num,
enum : uint8_t { QL_BC_OPCODES(QL_BC_DEFINE_OPCODE) };
#undef QL_BC_DEFINE_OPCODE

// Extent of the multi opcodes.
inline constexpr int QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS = 0x80; // opcode - 0x80 is the value
inline constexpr int QL_BC_SMALL_INT_MULTI_MIN = -16;
inline constexpr int QL_BC_SMALL_INT_MULTI_MAX = 47;
inline constexpr unsigned QL_BC_FAST_MULTI_COUNT = 16;
inline constexpr unsigned QL_BC_UNARY_OP_MULTI_COUNT = 4;
inline constexpr unsigned QL_BC_BINARY_OP_MULTI_COUNT = 35;

// Signed jump offsets carry a bias so they are stored unsigned.
inline constexpr int QL_BC_JUMP_BIAS_1 = 0x40;
inline constexpr int QL_BC_JUMP_BIAS_2 = 0x4000;

constexpr bool ql_bc_jump_is_signed(uint8_t op) { return op <= QL_BC_POP_JUMP_IF_FALSE; }
constexpr bool ql_bc_ends_block(uint8_t op) {
    return op == QL_BC_JUMP || op == QL_BC_RETURN_VALUE || op == QL_BC_RAISE_LAST || op == QL_BC_RAISE_OBJ ||
           op == QL_BC_RAISE_FROM || op == QL_BC_POP_EXCEPT_JUMP || op == QL_BC_UNWIND_JUMP;
}

// Bit 7 of UNWIND_JUMP's extra byte: the jump leaves a for loop, whose
// iterator slots are dropped.
inline constexpr uint8_t QL_BC_UNWIND_FOR_LOOP = 0x80;
inline constexpr unsigned QL_BC_UNWIND_MAX_HANDLERS = 0x7F;
