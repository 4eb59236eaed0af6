// A line read from the serial console without echo, for passwords.
#pragma once

#include <stddef.h>

#include "py/obj.h"
#include "py/print.h"

// Writes the prompt (len bytes, as plain text) through print, or to the
// serial console when print is null, then collects console bytes up to a
// carriage return: backspace and delete remove the last byte, Ctrl-C
// raises KeyboardInterrupt, Ctrl-D on an empty line EOFError, other control
// bytes are ignored.  The line end is echoed as "\r\n" on the console.
ql_obj_t shared_module_getpass_getpass(const char *prompt, size_t len, const ql_print_t *print);
