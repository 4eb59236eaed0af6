// The hashlib module's globals and its Hash type.
#pragma once

#include "py/objdict.h"

extern const ql_obj_type_t hashlib_hash_type;
extern const ql_obj_dict_t hashlib_module_globals;
