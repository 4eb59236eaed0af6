// The __future__ module: annotations is already the behaviour.
#include "py/objmodule.h"

static const ql_rom_map_elem_t future_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR___future__)},
    {ql_obj_new_qstr(QL_QSTR_annotations), QL_CONST_TRUE},
};
QL_DEFINE_CONST_DICT(ql_module_future_globals, future_module_globals_table);
