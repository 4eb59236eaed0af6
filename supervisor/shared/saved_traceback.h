// The text of the exception that ended the previous run, with its
// traceback.  Kept in a port-heap block so it outlives the interpreter;
// replaced at the end of each run.
#pragma once

#include "py/obj.h"

// Null when none is kept.
const char *saved_traceback_text();
void saved_traceback_clear();
// Prints `exc` with its traceback into a new block.  Without room the text
// is simply not kept.
void saved_traceback_store(ql_obj_t exc);
