// The collections module: deque, namedtuple and OrderedDict.
#include "py/objdeque.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

// Binds the public names of collections to objects defined elsewhere, in a constant table that
// needs no setup at run time.
static const ql_rom_map_elem_t collections_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_collections)},
    {ql_obj_new_qstr(QL_QSTR_deque), QL_OBJ_FROM_PTR(&ql_type_deque)},
    {ql_obj_new_qstr(QL_QSTR_namedtuple), QL_OBJ_FROM_PTR(&ql_namedtuple_obj)},
    {ql_obj_new_qstr(QL_QSTR_OrderedDict), QL_OBJ_FROM_PTR(&ql_type_ordereddict)},
};
// moduledefs.cpp names this dict in a LINKED entry, a strong reference, so renaming it here alone
// breaks the link.
QL_DEFINE_CONST_DICT(ql_module_collections_globals, collections_module_globals_table);
