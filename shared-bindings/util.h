// Helpers every hardware binding shares: the error for a used-up object and
// the two context-manager entries.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

// ValueError "Object has been deinitialized and can no longer be used.
// Create a new object."
QL_NORETURN void raise_deinited_error();

// __enter__: returns its argument.
extern const ql_obj_fun_builtin_fixed_t ferrule_identity_obj;
// __exit__(self, type, value, traceback): calls self.deinit() and returns None.
extern const ql_obj_fun_builtin_var_t default___exit___obj;
