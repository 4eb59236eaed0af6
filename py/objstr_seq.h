// The slice record, as the sequence module declares it in py/objslice.h;
// repeated here until that header is on this branch, then this file becomes
// one include.
#pragma once

#include "py/obj.h"

struct ql_obj_slice_t {
    ql_obj_base_t base;
    ql_obj_t start;
    ql_obj_t stop;
    ql_obj_t step;
};
extern const ql_obj_type_t ql_type_slice;
inline bool ql_obj_is_slice(ql_obj_t o) { return ql_obj_is_exact_type(o, &ql_type_slice); }
