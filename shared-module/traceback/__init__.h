// The traceback module's C side: printing an exception with a traceback
// and chain chosen by the caller.
#pragma once

#include "py/objexcept.h"

// Prints exc as an uncaught exception is printed, with tb in place of its
// own traceback (null keeps its own) and, when chain is false, without the
// exceptions it is chained to.  exc is left as it was, also when printing
// raises.
void common_hal_traceback_print_exception(const ql_print_t *print, ql_obj_t exc, ql_obj_traceback_t *tb,
                                          ql_int_t limit, bool chain);
