// The bytecode interpreter: runs one frame (code state) until it returns,
// yields or lets an exception escape.  Calls made by the bytecode go
// through the runtime, which re-enters the interpreter for the callee.
#pragma once

#include "py/bc.h"
#include "py/runtime.h"

// inject_exc: null, or an exception to raise at the current instruction as
// the frame resumes (a generator's throw and close).  The result is at
// *code_state->sp for NORMAL and YIELD; the exception is in state[0] for
// EXCEPTION.
ql_vm_return_kind_t ql_execute_bytecode(ql_code_state_t *code_state, ql_obj_t inject_exc);
