// The warnings module's globals: warn and simplefilter.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t warnings_module_globals;
