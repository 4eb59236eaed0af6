// The zlib module's globals: decompression only.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t zlib_module_globals;
