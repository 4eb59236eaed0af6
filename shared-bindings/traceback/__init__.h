// The traceback module: printing and formatting exceptions with their
// tracebacks from Python code.
#pragma once

#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"

// print_exception(exc, /, value=None, tb=None, limit=None, file=None, chain=True)
extern const ql_obj_fun_builtin_var_t traceback_print_exception_obj;
// format_exception(exc, /, value=None, tb=None, limit=None, chain=True):
// a list holding the whole text as one string.
extern const ql_obj_fun_builtin_var_t traceback_format_exception_obj;

extern const ql_rom_map_elem_t traceback_module_globals_table[3];
extern const ql_obj_dict_t traceback_module_globals;
