// Tab completion for the REPL's line editor.
#pragma once

#include <stddef.h>

#include "py/print.h"

// Completes the dotted name at the end of the `len` bytes at `str`: 0 for
// no completion; (size_t)-1 when several candidates were printed to
// `print`; otherwise the number of bytes at *compl_str to insert.
size_t ql_repl_autocomplete(const char *str, size_t len, const ql_print_t *print, const char **compl_str);
