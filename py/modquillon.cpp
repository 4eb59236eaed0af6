// The quillon module: const(x), which the compiler folds; at run time it
// hands back its argument.
#include "py/objmodule.h"
#include "py/objfun.h"

static ql_obj_t quillon_const(ql_obj_t value) {
    return value;
}
static QL_DEFINE_CONST_FUN_OBJ_1(quillon_const_obj, quillon_const);

static const ql_rom_map_elem_t quillon_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_quillon)},
    {ql_obj_new_qstr(QL_QSTR_const), QL_OBJ_FROM_PTR(&quillon_const_obj)},
};
QL_DEFINE_CONST_DICT(ql_module_quillon_globals, quillon_module_globals_table);
