// The console streams of the sys module.
#pragma once

#include "py/obj.h"

extern const ql_obj_type_t ql_type_sys_stdio;
// Each a record of ql_type_sys_stdio; which one it is says its descriptor
// (0, 1, 2).
extern const ql_obj_base_t ql_sys_stdin_obj;
extern const ql_obj_base_t ql_sys_stdout_obj;
extern const ql_obj_base_t ql_sys_stderr_obj;
