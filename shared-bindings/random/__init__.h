// The random module's globals: seeding, integers, choices and floats from
// the shared generator.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t random_module_globals;
