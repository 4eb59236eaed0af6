// Starting the runtime, raising what is pending, and name lookup in the current locals, globals and
// the builtins.
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "py/state.h"

void ql_init() {
    qstr_init();
    // A new heap may put new maps where old ones were.
    ++ql_map_removals;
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
        elem = ql_map_lookup_remembered(map, key, QL_MAP_LOOKUP);
    }
    return elem != nullptr ? elem->value : QL_OBJ_VOID;
}

// Stores a name into dict; a name already there whose slot the cache
// remembers is overwritten in place.  A fixed dict refuses the store.
static void dict_store_name(ql_obj_dict_t *dict, qstr q, ql_obj_t value) {
    ql_obj_t key = ql_obj_new_qstr(q);
    if (dict->map.is_fixed) {
        ql_obj_dict_store(QL_OBJ_FROM_PTR(dict), key, value);
        return;
    }
    ql_map_elem_t *elem = ql_map_lookup_cached(&dict->map, key);
    if (elem == nullptr) {
        elem = ql_map_lookup_remembered(&dict->map, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    elem->value = value;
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

// Builtins are mostly loaded from code whose globals do not hold them, and
// a miss in a big globals table walks a whole probe chain before the
// builtins are searched.  A small direct-mapped cache remembers such misses
// and what the builtins gave.  An entry answers only while it is exactly
// right: the globals are the same dict with the same table and the same
// number of entries, and no key has left any map since (ql_map_removals,
// which a collection also counts, since the dict may have been freed and
// another made in its place).  Without removals keys are only added, each
// taking a slot, so an unchanged count means the same keys.  Entries are
// made only while there is no builtins override dict; the builtins table
// is constant, so the value remembered is the value.
namespace {

struct global_miss_entry_t {
    const ql_obj_dict_t *globals;
    const ql_map_elem_t *table;
    size_t used;
    uint64_t removals;
    ql_obj_t key;
    ql_obj_t builtin;
};

constexpr size_t GLOBAL_MISS_CACHE_SIZE = 64;
global_miss_entry_t global_miss_cache[GLOBAL_MISS_CACHE_SIZE];

global_miss_entry_t *global_miss_entry(const ql_obj_dict_t *globals, ql_obj_t key) {
    uintptr_t g = (uintptr_t)globals;
    return &global_miss_cache[((key >> 3) ^ (g >> 4) ^ (g >> 10)) & (GLOBAL_MISS_CACHE_SIZE - 1)];
}

} // namespace

ql_obj_t ql_load_global(qstr q) {
    const ql_obj_dict_t *globals = QL_STATE_THREAD(dict_globals);
    ql_obj_t key = ql_obj_new_qstr(q);
    ql_map_elem_t *elem = ql_map_lookup_cached(&globals->map, key);
    if (elem != nullptr) {
        return elem->value;
    }
    global_miss_entry_t *miss = global_miss_entry(globals, key);
    if (miss->key == key && miss->globals == globals && miss->table == globals->map.table &&
        miss->used == globals->map.used && miss->removals == ql_map_removals &&
        QL_STATE_VM(ql_module_builtins_override_dict) == nullptr) {
        return miss->builtin;
    }
    elem = ql_map_lookup_remembered(const_cast<ql_map_t *>(&globals->map), key, QL_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    ql_obj_t value = QL_OBJ_VOID;
    if (QL_STATE_VM(ql_module_builtins_override_dict) != nullptr) {
        value = dict_lookup(QL_STATE_VM(ql_module_builtins_override_dict), q);
    }
    if (value == QL_OBJ_VOID) {
        value = dict_lookup(&ql_module_builtins_globals, q);
        if (value != QL_OBJ_VOID && QL_STATE_VM(ql_module_builtins_override_dict) == nullptr) {
            miss->globals = globals;
            miss->table = globals->map.table;
            miss->used = globals->map.used;
            miss->removals = ql_map_removals;
            miss->key = key;
            miss->builtin = value;
        }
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
