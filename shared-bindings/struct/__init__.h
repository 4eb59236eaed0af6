// The struct module's globals: calcsize, pack, pack_into, unpack and
// unpack_from.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t struct_module_globals;
