// The `next` builtin the runtime calls, for unit programs that do not link
// modbuiltins.cpp (which names the module table and so would link every
// built-in module).  Weak: a program that links the real one gets it.
#pragma once

#include "py/runtime.h"

static ql_obj_t builtin_next(size_t n_args, const ql_obj_t *args) {
    ql_obj_t item = ql_iternext(args[0]);
    if (item == QL_OBJ_EXHAUSTED) {
        if (n_args > 1) {
            return args[1];
        }
        ql_raise_StopIteration(QL_OBJ_VOID);
    }
    return item;
}
extern const ql_obj_fun_builtin_var_t ql_builtin_next_obj __attribute__((weak));
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_next_obj, 1, 2, builtin_next);
