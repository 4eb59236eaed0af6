// The .qlx loader's checks, shared between its files.
#pragma once

#include <stddef.h>

#include "py/misc.h"

// Raises ValueError "incompatible .qlx file".
QL_NORETURN void ql_qlx_refuse();

// Checks that no path through the code (code_len bytes whose instruction
// starts is_start marks, every operand and jump already checked) takes the
// value stack deeper than limit or below empty, or sets up more than
// max_handlers handlers; refuses the file otherwise.
void ql_qlx_check_stack(const byte *code, size_t code_len, const byte *is_start, size_t limit, size_t max_handlers);
