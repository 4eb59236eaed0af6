// The polymorphic iterator: one type for iterators that carry their own
// step function.  A creator lays out a record whose first field after the
// type is the step function and keeps whatever else it needs after it, so
// list, tuple, deque and subscript iterators need no type of their own.
#include "py/obj.h"

namespace {

struct polymorph_iter_t {
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
};

ql_obj_t polymorph_iternext(ql_obj_t self) {
    return ((polymorph_iter_t *)QL_OBJ_TO_PTR(self))->iternext(self);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext,
                         polymorph_iternext);
