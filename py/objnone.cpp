// NoneType: the type of the immediate None.
#include "py/obj.h"
#include "py/print.h"

static void none_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)self;
    ql_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_NoneType, QL_QSTR_NoneType, QL_TYPE_FLAG_JSON, print, none_print);
