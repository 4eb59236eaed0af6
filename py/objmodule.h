// Module objects and the tables of modules built into the firmware.
//
// A module is a record holding its globals dict.  A module made at run time
// (a file module, __main__'s stand-in) owns a fresh dict whose first slot is
// __name__; a built-in module is a constant record in flash whose globals are
// a fixed table with __name__ first.  Built-in modules never enter
// sys.modules: every import of one is a table search.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"

struct ql_obj_module_t {
    ql_obj_base_t base;
    ql_obj_dict_t *globals;
};

extern const ql_obj_type_t ql_type_module;

// One entry of a module table: the module's name and its constant globals.
// A module whose code is not linked into this build has null globals and
// is skipped by every lookup.
struct ql_module_table_entry_t {
    uint16_t name; // qstr
    ql_obj_module_t module;
};

// The built-in table (names that nothing on the file system can replace)
// and the extensible table (built-ins that a file of the same name
// replaces), in the order `help("modules")` and lookups walk them.
extern const ql_module_table_entry_t ql_builtin_module_table[];
extern const size_t ql_builtin_module_table_len;
extern const ql_module_table_entry_t ql_builtin_extensible_module_table[];
extern const size_t ql_builtin_extensible_module_table_len;

// The module registered under name in sys.modules, made (and registered)
// when absent.
ql_obj_t ql_obj_new_module(qstr module_name);
// The module's globals dict.
ql_obj_dict_t *ql_obj_module_get_globals(ql_obj_t module);
// Whether the module's globals are a constant table (a built-in module).
bool ql_obj_module_is_builtin(ql_obj_t module);

// The built-in module of that name from the built-in table, or from the
// extensible one when extensible; null when there is none.  "usys" names
// sys.  A module with an `__init__` attribute has it called on every
// lookup, so that function must be safe to repeat.
ql_obj_t ql_module_get_builtin(qstr module_name, bool extensible);
// A module already in sys.modules, else a built-in one (either table);
// null when neither exists.
ql_obj_t ql_module_get_loaded_or_builtin(qstr module_name);

// The globals of the modules defined with the interpreter core.
extern const ql_obj_dict_t ql_module_builtins_globals;
extern const ql_obj_dict_t ql_module_sys_globals;
extern const ql_obj_dict_t ql_module_gc_globals;
extern const ql_obj_dict_t ql_module_errno_globals;
extern const ql_obj_dict_t ql_module_quillon_globals;
extern const ql_obj_dict_t ql_module_future_globals;
extern const ql_obj_dict_t ql_module_collections_globals;

// Module attribute delegation for sys: its mutable attributes (sys.path)
// live in the VM state.  Returns true when it handled the load or store.
bool ql_module_sys_attr(qstr attr, ql_obj_t *dest);
