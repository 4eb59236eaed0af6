// TEMPORARY: cells until the runtime's function objects land (see
// bc_fallback.h).
#include "py/bc_fallback.h"

#ifdef QL_BC_FALLBACK_CELL
#include "py/mem.h"

QL_DEFINE_CONST_OBJ_TYPE(ql_type_cell, QL_QSTR_cell, QL_TYPE_FLAG_NONE);

ql_obj_t ql_obj_new_cell(ql_obj_t obj) {
    ql_obj_cell_t *o = (ql_obj_cell_t *)ql_obj_malloc_helper(sizeof(ql_obj_cell_t), &ql_type_cell);
    o->obj = obj;
    return QL_OBJ_FROM_PTR(o);
}
#endif
