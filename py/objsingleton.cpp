// Ellipsis and NotImplemented: constant records that print their name.
#include "py/obj.h"
#include "py/print.h"

// Gives both constants one shared type whose print slot writes the name stored in the record, so
// another such constant needs only a record with its own name.
static void singleton_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)kind;
    ql_printf(print, "%q", ((const ql_obj_singleton_t *)QL_OBJ_TO_PTR(self))->name);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_singleton, QL_QSTR_, QL_TYPE_FLAG_NONE, print, singleton_print);

const ql_obj_singleton_t ql_const_ellipsis_obj = {{&ql_type_singleton}, QL_QSTR_Ellipsis};
const ql_obj_singleton_t ql_const_notimplemented_obj = {{&ql_type_singleton}, QL_QSTR_NotImplemented};
