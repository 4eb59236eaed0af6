// TEMPORARY: the tuple constructor, until the tuple module's header lands.
// Delete this file then.
#pragma once

#include "py/obj.h"

#if __has_include("py/objtuple.h")
#include "py/objtuple.h"
#else
ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items);
#endif
