// The iterator types that wrap other iterables: enumerate, filter, map,
// reversed and zip.  Each lives in its own file; the builtins table binds them.
#pragma once

#include "py/obj.h"

extern const ql_obj_type_t ql_type_enumerate;
extern const ql_obj_type_t ql_type_filter;
extern const ql_obj_type_t ql_type_map;
extern const ql_obj_type_t ql_type_reversed;
extern const ql_obj_type_t ql_type_zip;
