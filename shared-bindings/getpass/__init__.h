// The getpass module's globals: getpass.
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t getpass_module_globals;
