// The msgpack module's globals: ExtType, pack and unpack.
#pragma once

#include "py/objdict.h"

extern const ql_obj_type_t msgpack_ext_type_type;
extern const ql_obj_dict_t msgpack_module_globals;
