// The array module's globals: its name and the array type.  The import
// system wraps the dict in a module object.
#include "py/objarray.h"
#include "py/objdict.h"

const ql_rom_map_elem_t ql_module_array_globals_table[2] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_array)},
    {ql_obj_new_qstr(QL_QSTR_array), QL_OBJ_FROM_PTR(&ql_type_array)},
};
QL_DEFINE_CONST_DICT(ql_module_array_globals, ql_module_array_globals_table);
