// The polymorphic iterator: one type for iterators that carry their own
// step function, so that list, tuple, deque and subscript iterators need
// no type of their own.  The record is described in py/objpolyiter.h.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objpolyiter.h"

namespace {

ql_obj_t polymorph_iternext(ql_obj_t self) {
    return ((ql_obj_polymorph_iter_t *)QL_OBJ_TO_PTR(self))->iternext(self);
}

ql_obj_t polymorph_iter_del(ql_obj_t self) {
    return ((ql_obj_polymorph_iter_with_finaliser_t *)QL_OBJ_TO_PTR(self))->finaliser(self);
}
QL_DEFINE_CONST_FUN_OBJ_1(polymorph_iter_del_obj, polymorph_iter_del);

const ql_rom_map_elem_t polymorph_iter_with_finaliser_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___del__), QL_OBJ_FROM_PTR(&polymorph_iter_del_obj)},
};
QL_DEFINE_CONST_DICT(polymorph_iter_with_finaliser_locals_dict, polymorph_iter_with_finaliser_locals_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext,
                         polymorph_iternext);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter_with_finaliser, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext,
                         polymorph_iternext, locals_dict, &polymorph_iter_with_finaliser_locals_dict);
