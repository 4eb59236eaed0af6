// Starting the runtime, raising what is pending, and name lookup in the current locals, globals and
// the builtins.
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "py/state.h"

void ql_init() {
    qstr_init();
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_VOID;
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_VOID;
    // Ready before they are needed: raising them must not allocate.
    ql_obj_exception_initialize0(&QL_STATE_VM(ql_kbd_exception), &ql_type_KeyboardInterrupt);
    ql_obj_exception_initialize0(&QL_STATE_VM(ql_reload_exception), &ql_type_ReloadException);
    QL_STATE_VM(ql_optimise_value) = 0;

    QL_STATE_VM(ql_loaded_modules_dict) = (ql_obj_dict_t *)QL_OBJ_TO_PTR(ql_obj_new_dict(3));
    ql_obj_t dict_main = ql_obj_new_dict(1);
    ql_obj_dict_store(dict_main, ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR___main__));
    QL_STATE_VM(dict_main) = (ql_obj_dict_t *)QL_OBJ_TO_PTR(dict_main);
    QL_STATE_THREAD(dict_locals) = QL_STATE_VM(dict_main);
    QL_STATE_THREAD(dict_globals) = QL_STATE_VM(dict_main);
    QL_STATE_VM(ql_module_builtins_override_dict) = nullptr;

    ql_obj_t empty = ql_obj_new_qstr(QL_QSTR_);
    QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH] = ql_obj_new_list(1, &empty);
    ql_obj_list_t *argv = &QL_STATE_VM(ql_sys_argv_obj);
    argv->base.type = &ql_type_list;
    argv->alloc = 0;
    argv->len = 0;
    argv->items = nullptr;
}

void ql_deinit() {
}

// The raise at the pending-exception check point (see runtime_pending.cpp).
// A keyboard interrupt starts with the empty traceback each time.
void ql_pending_raise(ql_obj_t exc) {
    ql_obj_exception_clear_traceback(exc);
    ql_raise_obj(exc);
}

// The value under q in dict, or null.  Names are looked up here more than
// anywhere: the lookup cache is read inline first.
static ql_obj_t dict_lookup(const ql_obj_dict_t *dict, qstr q) {
    ql_obj_t key = ql_obj_new_qstr(q);
    ql_map_t *map = const_cast<ql_map_t *>(&dict->map);
    ql_map_elem_t *elem = ql_map_lookup_cached(map, key);
    if (elem == nullptr) {
        elem = ql_map_lookup(map, key, QL_MAP_LOOKUP);
    }
    return elem != nullptr ? elem->value : QL_OBJ_VOID;
}

// Stores a name into dict; a name already there whose slot the cache
// remembers is overwritten in place.
static void dict_store_name(ql_obj_dict_t *dict, qstr q, ql_obj_t value) {
    ql_obj_t key = ql_obj_new_qstr(q);
    ql_map_elem_t *elem = dict->map.is_fixed ? nullptr : ql_map_lookup_cached(&dict->map, key);
    if (elem != nullptr) {
        elem->value = value;
        return;
    }
    ql_obj_dict_store(QL_OBJ_FROM_PTR(dict), key, value);
}

ql_obj_t ql_load_name(qstr q) {
    if (QL_STATE_THREAD(dict_locals) != QL_STATE_THREAD(dict_globals)) {
        ql_obj_t value = dict_lookup(QL_STATE_THREAD(dict_locals), q);
        if (value != QL_OBJ_VOID) {
            return value;
        }
    }
    return ql_load_global(q);
}

ql_obj_t ql_load_global(qstr q) {
    ql_obj_t value = dict_lookup(QL_STATE_THREAD(dict_globals), q);
    if (value == QL_OBJ_VOID && QL_STATE_VM(ql_module_builtins_override_dict) != nullptr) {
        value = dict_lookup(QL_STATE_VM(ql_module_builtins_override_dict), q);
    }
    if (value == QL_OBJ_VOID) {
        value = dict_lookup(&ql_module_builtins_globals, q);
    }
    if (value == QL_OBJ_VOID) {
        ql_raise_msg_varg(&ql_type_NameError, QL_ERROR_TEXT("name '%q' isn't defined"), q);
    }
    return value;
}

void ql_store_name(qstr q, ql_obj_t value) {
    dict_store_name(QL_STATE_THREAD(dict_locals), q, value);
}

void ql_delete_name(qstr q) {
    ql_obj_dict_delete(QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_locals)), ql_obj_new_qstr(q));
}

void ql_store_global(qstr q, ql_obj_t value) {
    dict_store_name(QL_STATE_THREAD(dict_globals), q, value);
}

void ql_delete_global(qstr q) {
    ql_obj_dict_delete(QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals)), ql_obj_new_qstr(q));
}

ql_obj_t ql_load_build_class() {
    if (QL_STATE_VM(ql_module_builtins_override_dict) != nullptr) {
        ql_obj_t value = dict_lookup(QL_STATE_VM(ql_module_builtins_override_dict), QL_QSTR___build_class__);
        if (value != QL_OBJ_VOID) {
            return value;
        }
    }
    return QL_OBJ_FROM_PTR(&ql_builtin___build_class___obj);
}
