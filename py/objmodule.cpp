// Module objects: printing, attributes, creation, and the lookup of the
// built-in module tables (the tables themselves are in py/moduledefs.cpp).
#include "py/objmodule.h"

#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

// Name and file come from the globals dict at print time. With a __file__ entry the result looks
// like <module 'm' from 'm.py'>, without one like <module 'm'>.
static void module_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    ql_map_t *globals = &((ql_obj_module_t *)QL_OBJ_TO_PTR(self))->globals->map;
    ql_map_elem_t *name = ql_map_lookup(globals, ql_obj_new_qstr(QL_QSTR___name__), QL_MAP_LOOKUP);
    ql_map_elem_t *file = ql_map_lookup(globals, ql_obj_new_qstr(QL_QSTR___file__), QL_MAP_LOOKUP);
    ql_print_str(print, "<module '");
    ql_obj_print_helper(print, name != nullptr ? name->value : ql_obj_new_qstr(QL_QSTR_), PRINT_STR);
    if (file != nullptr) {
        ql_print_str(print, "' from '");
        ql_obj_print_helper(print, file->value, PRINT_STR);
    }
    ql_print_str(print, "'>");
}

// A module-level __getattr__ answers names the globals lack.
static void module_load_attr(ql_obj_module_t *module, qstr attr, ql_obj_t *dest) {
    // Tested before the globals, so an entry called __dict__ cannot hide it. The caller gets the
    // live dict, not a copy: changes made through it change the module.
    if (attr == QL_QSTR___dict__) {
        dest[0] = QL_OBJ_FROM_PTR(module->globals);
        return;
    }
    ql_map_elem_t *elem = ql_map_lookup(&module->globals->map, ql_obj_new_qstr(attr), QL_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    // When the name wanted is __getattr__ itself, the lookup above has just missed it, so a second
    // search would be pointless.
    if (attr != QL_QSTR___getattr__) {
        elem = ql_map_lookup(&module->globals->map, ql_obj_new_qstr(QL_QSTR___getattr__), QL_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = ql_call_function_1(elem->value, ql_obj_new_qstr(attr));
            return;
        }
    }
    // If nothing has answered by now, dest[0] keeps the QL_OBJ_VOID it had on entry, which means
    // the attribute was not found.
    if (module->globals == &ql_module_sys_globals) {
        ql_module_sys_attr(attr, dest);
    }
}

// Stores and deletes: file modules change their own dict; `builtins`
// changes go to the override dict that name lookup consults first; sys
// takes its mutable attributes; other built-in modules refuse (dest[0]
// stays set, which the caller reports as AttributeError).
static void module_store_attr(ql_obj_module_t *module, qstr attr, ql_obj_t *dest) {
    ql_obj_dict_t *dict = module->globals;
    // A fixed map is a constant table that cannot be written, so each built-in module has to be
    // redirected or refused before the store below.
    if (dict->map.is_fixed) {
        if (dict == &ql_module_builtins_globals) {
            // The override dict is made on the first change to builtins, so programs that never
            // change them do not pay for it.
            if (QL_STATE_VM(ql_module_builtins_override_dict) == nullptr) {
                QL_STATE_VM(ql_module_builtins_override_dict) = (ql_obj_dict_t *)QL_OBJ_TO_PTR(ql_obj_new_dict(1));
            }
            dict = QL_STATE_VM(ql_module_builtins_override_dict);
        } else {
            if (dict == &ql_module_sys_globals) {
                ql_module_sys_attr(attr, dest);
            }
            // Returning here leaves dest[0] as ql_module_sys_attr set it, or untouched for other
            // modules; falling through would report success and write to a constant table.
            return;
        }
    }
    // A void dest[1] asks for a delete; anything else is the value to store.
    if (dest[1] == QL_OBJ_VOID) {
        ql_obj_dict_delete(QL_OBJ_FROM_PTR(dict), ql_obj_new_qstr(attr));
    } else {
        ql_obj_dict_store(QL_OBJ_FROM_PTR(dict), ql_obj_new_qstr(attr), dest[1]);
    }
    // Clearing dest[0] tells the caller that the store or delete was done.
    dest[0] = QL_OBJ_VOID;
}

// dest[0] selects the operation: void on entry means a load, anything else a store or delete, with
// dest[1] telling those two apart.
static void module_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    ql_obj_module_t *module = (ql_obj_module_t *)QL_OBJ_TO_PTR(self);
    if (dest[0] == QL_OBJ_VOID) {
        module_load_attr(module, attr, dest);
    } else {
        module_store_attr(module, attr, dest);
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_module, QL_QSTR_module, QL_TYPE_FLAG_NONE, print, module_print, attr, module_attr);

// One lookup both finds and reserves the entry. A second call with the same name returns the
// registered object and leaves its globals alone. The slot pointer refers into the loaded-modules
// map and is used until the return, so no step in between may change that map.
ql_obj_t ql_obj_new_module(qstr module_name) {
    ql_map_t *loaded = &QL_STATE_VM(ql_loaded_modules_dict)->map;
    ql_map_elem_t *slot = ql_map_lookup(loaded, ql_obj_new_qstr(module_name), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (slot->value != QL_OBJ_VOID) {
        return slot->value;
    }
    // The slot is claimed before anything else allocates, so fill it at
    // once: a collection or a failing allocation must not see it empty.
    slot->value = QL_CONST_NONE;
    ql_obj_module_t *module = (ql_obj_module_t *)ql_obj_malloc_helper(sizeof(ql_obj_module_t), &ql_type_module);
    // The next allocation may start a collection that scans this module, so globals must not hold
    // leftover memory. Registering the module before the dict is made also keeps it reachable
    // during that collection.
    module->globals = nullptr;
    slot->value = QL_OBJ_FROM_PTR(module);
    module->globals = (ql_obj_dict_t *)QL_OBJ_TO_PTR(ql_obj_new_dict(1));
    ql_obj_dict_store(QL_OBJ_FROM_PTR(module->globals), ql_obj_new_qstr(QL_QSTR___name__),
                      ql_obj_new_qstr(module_name));
    return slot->value;
}

ql_obj_dict_t *ql_obj_module_get_globals(ql_obj_t module) {
    return ((ql_obj_module_t *)QL_OBJ_TO_PTR(module))->globals;
}

bool ql_obj_module_is_builtin(ql_obj_t module) {
    return ql_obj_module_get_globals(module)->map.is_fixed;
}

// A linear search that compares qstr numbers and returns a pointer to the record inside the table,
// so nothing is allocated and repeated lookups give the same object.
static ql_obj_t table_find(const ql_module_table_entry_t *table, size_t len, qstr module_name) {
    for (size_t i = 0; i < len; i++) {
        if (table[i].name == module_name && table[i].module.globals != nullptr) {
            return QL_OBJ_FROM_PTR(&table[i].module);
        }
    }
    return QL_OBJ_VOID;
}

// __main__ is the VM state's main dict seen as a module.
static ql_obj_module_t main_module = {{&ql_type_module}, nullptr};

ql_obj_t ql_module_get_builtin(qstr module_name, bool extensible) {
    if (module_name == QL_QSTR___main__ && !extensible) {
        // The record is shared and refreshed on each lookup, so it follows dict_main if the VM
        // state gets another dict. This branch returns before the __init__ step, so an __init__
        // defined in the main program is not called here.
        main_module.globals = QL_STATE_VM(dict_main);
        return QL_OBJ_FROM_PTR(&main_module);
    }
    // The alias is rewritten before the search, so both names give the same record.
    if (module_name == QL_QSTR_usys) {
        module_name = QL_QSTR_sys;
    }
    ql_obj_t module = extensible
                          ? table_find(ql_builtin_extensible_module_table, ql_builtin_extensible_module_table_len,
                                       module_name)
                          : table_find(ql_builtin_module_table, ql_builtin_module_table_len, module_name);
    if (module == QL_OBJ_VOID) {
        return QL_OBJ_VOID;
    }
    ql_map_elem_t *init = ql_map_lookup(&ql_obj_module_get_globals(module)->map,
                                        ql_obj_new_qstr(QL_QSTR___init__), QL_MAP_LOOKUP);
    if (init != nullptr) {
        ql_call_function_0(init->value);
    }
    return module;
}

// Loaded modules win over both tables and are returned without an __init__ call. The extensible
// table is searched only after the built-in one has failed, so a name present in both resolves to
// the built-in entry.
ql_obj_t ql_module_get_loaded_or_builtin(qstr module_name) {
    ql_map_elem_t *loaded = ql_map_lookup(&QL_STATE_VM(ql_loaded_modules_dict)->map, ql_obj_new_qstr(module_name),
                                          QL_MAP_LOOKUP);
    if (loaded != nullptr) {
        return loaded->value;
    }
    ql_obj_t module = ql_module_get_builtin(module_name, false);
    return module != QL_OBJ_VOID ? module : ql_module_get_builtin(module_name, true);
}
