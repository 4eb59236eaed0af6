// The object model's and the runtime's shared fixtures, and the two names
// the runtime takes from the builtins module: `next` and the module's
// globals (holding only `object`).  The real ones live in modbuiltins.cpp,
// which names the module table and so would link every built-in module
// into the programs that share this file.
#include "py/objdict.h"
#include "py/runtime.h"

#include "tests/unit/obj/doubles.cpp"
#include "tests/unit/obj/obj_fixture.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"

#define WEAK __attribute__((weak))

#include "tests/support/builtin_next_double.cpp"

static const ql_rom_map_elem_t builtins_table[] = {
    {ql_obj_new_qstr(QL_QSTR_object), QL_OBJ_FROM_PTR(&ql_type_object)},
};
extern const ql_obj_dict_t ql_module_builtins_globals WEAK;
QL_DEFINE_CONST_DICT(ql_module_builtins_globals, builtins_table);
