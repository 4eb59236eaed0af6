// The disassembler: raw code as a readable listing, one instruction a
// line with its offset, name and operands, and the source line wherever it
// changes.  Used by tests and by host tools.
#pragma once

#include <stdint.h>

#include "py/emitglue.h"
#include "py/misc.h"
#include "py/print.h"

// qstr_table maps the module's qstr indices to qstrs (null: print indices).
// Children are listed after their parent.
void ql_showbc_print_raw_code(const ql_print_t *print, const ql_raw_code_t *rc, const uint16_t *qstr_table);

// One instruction at ip (code starts at opcodes, for jump targets), without
// offset or newline; returns the next instruction.
const byte *ql_showbc_print_op(const ql_print_t *print, const byte *opcodes, const byte *ip,
                               const uint16_t *qstr_table);
