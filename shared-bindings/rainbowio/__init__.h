// The rainbowio module's globals: the colour wheel.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t rainbowio_module_globals;
