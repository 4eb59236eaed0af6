// Compiled-module (.qlx) files: a module's qstr table, constant table and
// tree of raw code, written by the host cross-compiler and loaded by import.
//
// Layout (varints as in the bytecode):
//   'F', version 6, sub-version | native arch << 2, small-int bits (<= 31)
//   n_qstr, n_obj
//   n_qstr qstrs:  v odd: static qstr v >> 1;  v even: length v >> 1, text, NUL
//   n_obj objects: type byte, then what the type needs (QL_QLX_OBJ_*)
//   the top-level raw code: kind | has_children << 2 | fun_data_len << 3,
//   the function data, then (if it has children) n_children raw codes.
//
// Everything read is checked before it is trusted: counts and lengths
// against what the heap can hold, qstr, constant and child indices against
// their tables, argument and cell slots against the frame size, jumps
// against instruction starts.  A file that breaks a rule is ValueError
// "incompatible .qlx file"; it never reaches the interpreter.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/emitglue.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/reader.h"

inline constexpr uint8_t QL_QLX_MAGIC = 'F';
inline constexpr uint8_t QL_QLX_FOREIGN_MAGIC = 'Q'; // files of the other toolchain
inline constexpr uint8_t QL_QLX_VERSION = 6;
inline constexpr uint8_t QL_QLX_NATIVE_SUB_VERSION = 3;
inline constexpr uint8_t QL_QLX_SMALL_INT_BITS_MAX = 31;
inline constexpr uint8_t QL_QLX_SMALL_INT_BITS = 31; // what this build writes

enum : uint8_t {
    QL_QLX_OBJ_NONE = 1,
    QL_QLX_OBJ_FALSE = 2,
    QL_QLX_OBJ_TRUE = 3,
    QL_QLX_OBJ_ELLIPSIS = 4,
    QL_QLX_OBJ_STR = 5,
    QL_QLX_OBJ_BYTES = 6,
    QL_QLX_OBJ_INT = 7,
    QL_QLX_OBJ_FLOAT = 8,
    QL_QLX_OBJ_COMPLEX = 9,
    QL_QLX_OBJ_TUPLE = 10,
};

// A module as the compiler or the loader leaves it.  context is allocated
// by the caller (globals set by import); the loader fills its tables.
struct ql_compiled_module_t {
    ql_module_context_t *context;
    const ql_raw_code_t *rc;
    size_t n_qstr; // entries of context->qstr_table (entry 0: source file name)
    size_t n_obj;  // entries of context->obj_table
};

// Loads a .qlx file from reader into cm; the reader is closed in every case.
void ql_raw_code_load(ql_reader_t *reader, ql_compiled_module_t *cm);
// The same over bytes in memory (not copied; the function data is).
void ql_raw_code_load_mem(const byte *buf, size_t len, ql_compiled_module_t *cm);

// A compiled module with an empty context whose globals are given, on the
// heap, ready for a load.
ql_compiled_module_t *ql_compiled_module_new(ql_obj_dict_t *globals);
// Runs a loaded module's top-level code with its globals as the globals and
// locals (the caller's are current again afterwards, also on an exception).
void ql_compiled_module_run(const ql_compiled_module_t *cm);

// Loads the .qlx file filename through the file system's reader.
void ql_raw_code_load_file(qstr filename, ql_compiled_module_t *cm);

// The sizes of the tables a compiled module needs: one past the highest
// qstr index (at least 1: entry 0 is the source file name) and constant
// index that rc and its children use.
void ql_raw_code_table_use(const ql_raw_code_t *rc, size_t *n_qstr, size_t *n_obj);

// Writes cm as a .qlx file to print (byte for byte; the sink takes bytes).
// Raises ValueError for a constant that has no .qlx form.
void ql_raw_code_save(const ql_compiled_module_t *cm, const ql_print_t *print);
