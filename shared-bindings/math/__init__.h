// The math module's globals: e, pi and the single-precision functions.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t math_module_globals;
