// The importer: built-in modules first, then file modules and packages
// found along sys.path, then the built-ins that files may replace.
//
// A file module is registered in sys.modules before its code runs, so a
// circular import sees the half-made module; if loading raises, a jump
// callback takes it out again.  Paths are built in one fixed buffer on the
// C stack: a longer path raises rather than allocating.
#include <string.h>

#include "py/builtin.h"
#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"

inline constexpr size_t IMPORT_PATH_MAX = 96;

static ql_import_stat_t stat_path(vstr_t *path) {
    return ql_vfs_import_stat(vstr_null_terminated_str(path));
}

// path + ".py", else path + ".qlx" (the source wins when both exist); the
// extension stays on path when a file is found.
static ql_import_stat_t stat_file_module(vstr_t *path) {
    size_t base_len = path->len;
    static const char *const extensions[] = {".py", ".qlx"};
    for (const char *ext : extensions) {
        vstr_add_str(path, ext);
        if (stat_path(path) == QL_IMPORT_STAT_FILE) {
            return QL_IMPORT_STAT_FILE;
        }
        path->len = base_len;
    }
    return QL_IMPORT_STAT_NO_EXIST;
}

// What a module path (no extension) names.  A directory with __init__ is a
// package; one without gives way to a file module beside it, and is
// otherwise a namespace package.
static ql_import_stat_t stat_module(vstr_t *path) {
    if (stat_path(path) != QL_IMPORT_STAT_DIR) {
        return stat_file_module(path);
    }
    size_t dir_len = path->len;
    vstr_add_str(path, "/__init__");
    bool has_init = stat_file_module(path) == QL_IMPORT_STAT_FILE;
    path->len = dir_len;
    if (!has_init && stat_file_module(path) == QL_IMPORT_STAT_FILE) {
        return QL_IMPORT_STAT_FILE;
    }
    return QL_IMPORT_STAT_DIR;
}

// Runs a file's code with the module's globals as globals and locals.
static void do_load(ql_obj_t module, vstr_t *path) {
    ql_obj_dict_t *globals = ql_obj_module_get_globals(module);
    qstr file = qstr_from_strn(path->buf, path->len);
    if (path->len > 4 && memcmp(path->buf + path->len - 4, ".qlx", 4) == 0) {
        ql_compiled_module_t *cm = ql_compiled_module_new(globals);
        ql_raw_code_load_file(file, cm);
        ql_obj_dict_store(QL_OBJ_FROM_PTR(globals), ql_obj_new_qstr(QL_QSTR___file__), ql_obj_new_qstr(file));
        ql_compiled_module_run(cm);
        return;
    }
    ql_lexer_t *lex = ql_lexer_new_from_file(file);
    ql_obj_dict_store(QL_OBJ_FROM_PTR(globals), ql_obj_new_qstr(QL_QSTR___file__),
                      ql_obj_new_qstr(lex->source_name));
    ql_parse_compile_execute(lex, QL_PARSE_FILE_INPUT, globals, globals);
}

// Takes a module that failed to load out of sys.modules.
struct loading_t {
    nlr_jump_callback_node_t node; // first: the callback receives it
    qstr full_name;
};

static void remove_failed_module(void *node) {
    loading_t *loading = (loading_t *)node;
    ql_map_lookup(&QL_STATE_VM(ql_loaded_modules_dict)->map, ql_obj_new_qstr(loading->full_name),
                  QL_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Makes and loads the file module or package that stat found at path.
static ql_obj_t load_module(qstr full_name, qstr level_name, ql_obj_t outer, ql_import_stat_t stat, vstr_t *path) {
    ql_obj_t module = ql_obj_new_module(full_name);
    loading_t loading;
    loading.full_name = full_name;
    nlr_push_jump_callback(&loading.node, remove_failed_module);
    ql_obj_t globals = QL_OBJ_FROM_PTR(ql_obj_module_get_globals(module));
    if (stat == QL_IMPORT_STAT_DIR) {
        ql_obj_dict_store(globals, ql_obj_new_qstr(QL_QSTR___path__), ql_obj_new_str(path->buf, path->len));
        vstr_add_str(path, "/__init__");
        if (stat_file_module(path) == QL_IMPORT_STAT_FILE) {
            do_load(module, path);
        }
    } else {
        do_load(module, path);
    }
    // Compiling leaves much garbage behind: return it before the next load.
    gc_collect();
    if (outer != QL_OBJ_VOID) {
        ql_store_attr(outer, level_name, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

QL_NORETURN static void raise_no_module(qstr full_name) {
    ql_raise_msg_varg(&ql_type_ImportError, QL_ERROR_TEXT("no module named '%q'"), full_name);
}

static bool sys_path_items(size_t *len, ql_obj_t **items) {
    ql_obj_t sys_path = QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH];
    if (sys_path == QL_OBJ_VOID ||
        (!ql_obj_is_type(sys_path, &ql_type_list) && !ql_obj_is_type(sys_path, &ql_type_tuple))) {
        *len = 0; // a deleted or replaced sys.path finds nothing on the file system
        return false;
    }
    ql_obj_get_array(sys_path, len, items);
    return true;
}

// The first component: the built-in table, then sys.path, then the
// built-ins a file may replace.
static ql_obj_t import_top(qstr full_name, vstr_t *path) {
    ql_obj_t module = ql_module_get_builtin(full_name, false);
    if (module != QL_OBJ_VOID) {
        return module;
    }
    size_t n_entries;
    ql_obj_t *entries;
    sys_path_items(&n_entries, &entries);
    for (size_t i = 0; i < n_entries; i++) {
        path->len = 0;
        size_t entry_len;
        const char *entry = (const char *)ql_obj_str_get_data(entries[i], &entry_len);
        vstr_add_strn(path, entry, entry_len);
        // "/" joins a non-empty entry, unless the entry ends with one.
        if (entry_len > 0 && entry[entry_len - 1] != '/') {
            vstr_add_str(path, "/");
        }
        vstr_add_str(path, qstr_str(full_name));
        ql_import_stat_t stat = stat_module(path);
        if (stat != QL_IMPORT_STAT_NO_EXIST) {
            return load_module(full_name, full_name, QL_OBJ_VOID, stat, path);
        }
    }
    module = ql_module_get_builtin(full_name, true);
    if (module == QL_OBJ_VOID) {
        raise_no_module(full_name);
    }
    return module;
}

// A later component: a submodule a built-in holds, or a file inside the
// outer package's directory.
static ql_obj_t import_sub(qstr full_name, qstr level_name, ql_obj_t outer, vstr_t *path) {
    if (ql_obj_is_type(outer, &ql_type_module) && ql_obj_module_is_builtin(outer)) {
        ql_map_elem_t *elem = ql_map_lookup(&ql_obj_module_get_globals(outer)->map, ql_obj_new_qstr(level_name),
                                            QL_MAP_LOOKUP);
        if (elem != nullptr && ql_obj_is_type(elem->value, &ql_type_module)) {
            return elem->value;
        }
    }
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_load_method_maybe(outer, QL_QSTR___path__, dest);
    if (dest[0] == QL_OBJ_VOID) {
        raise_no_module(full_name);
    }
    size_t dir_len;
    const char *dir = (const char *)ql_obj_str_get_data(dest[0], &dir_len);
    path->len = 0;
    vstr_add_strn(path, dir, dir_len);
    vstr_add_str(path, "/");
    vstr_add_str(path, qstr_str(level_name));
    ql_import_stat_t stat = stat_module(path);
    if (stat == QL_IMPORT_STAT_NO_EXIST) {
        raise_no_module(full_name);
    }
    return load_module(full_name, level_name, outer, stat, path);
}

// The absolute name of a relative import of name, level levels up from
// the module whose globals are given.
static qstr resolve_relative(qstr name, ql_obj_t globals_arg, ql_int_t level) {
    ql_obj_dict_t *globals = QL_STATE_THREAD(dict_globals);
    if (globals_arg != QL_OBJ_VOID && globals_arg != QL_CONST_NONE) {
        if (!ql_obj_is_exact_type(globals_arg, &ql_type_dict)) {
            ql_raise_TypeError(nullptr);
        }
        globals = (ql_obj_dict_t *)QL_OBJ_TO_PTR(globals_arg);
    }
    ql_obj_t this_name = ql_obj_dict_get(QL_OBJ_FROM_PTR(globals), ql_obj_new_qstr(QL_QSTR___name__));
    size_t len;
    const char *text = (const char *)ql_obj_str_get_data(this_name, &len);
    // A package's own name counts as the first level.
    if (ql_map_lookup(&globals->map, ql_obj_new_qstr(QL_QSTR___path__), QL_MAP_LOOKUP) != nullptr) {
        level--;
    }
    for (; level > 0; level--) {
        while (len > 0 && text[len - 1] != '.') {
            len--;
        }
        if (len == 0) {
            ql_raise_msg(&ql_type_ImportError, QL_ERROR_TEXT("can't perform relative import"));
        }
        len--; // the dot
    }
    if (len == 0) {
        ql_raise_msg(&ql_type_ImportError, QL_ERROR_TEXT("can't perform relative import"));
    }
    char buf[IMPORT_PATH_MAX];
    vstr_t full;
    vstr_init_fixed_buf(&full, sizeof(buf), buf);
    vstr_add_strn(&full, text, len);
    if (name != QL_QSTR_) {
        vstr_add_str(&full, ".");
        vstr_add_str(&full, qstr_str(name));
    }
    return qstr_from_strn(full.buf, full.len);
}

ql_obj_t ql_builtin___import___default(size_t n_args, const ql_obj_t *args) {
    qstr name = ql_obj_str_get_qstr(args[0]);
    ql_obj_t fromlist = n_args > 3 ? args[3] : QL_CONST_NONE;
    ql_int_t level = n_args > 4 ? ql_obj_get_int(args[4]) : 0;
    if (level < 0) {
        ql_raise_ValueError(nullptr);
    }
    if (level > 0) {
        name = resolve_relative(name, n_args > 1 ? args[1] : QL_OBJ_VOID, level);
    }
    if (name == QL_QSTR_) {
        ql_raise_ValueError(nullptr);
    }

    size_t n_path;
    ql_obj_t *path_items;
    bool use_loaded = sys_path_items(&n_path, &path_items) && n_path > 0;
    char buf[IMPORT_PATH_MAX];
    vstr_t path;
    vstr_init_fixed_buf(&path, sizeof(buf), buf);

    const char *text = qstr_str(name);
    size_t len = qstr_len(name);
    ql_obj_t top = QL_OBJ_VOID;
    ql_obj_t outer = QL_OBJ_VOID;
    size_t level_start = 0;
    for (size_t i = 0; i <= len; i++) {
        if (i < len && text[i] != '.') {
            continue;
        }
        qstr full_name = qstr_from_strn(text, i);
        qstr level_name = qstr_from_strn(text + level_start, i - level_start);
        ql_map_elem_t *loaded = use_loaded ? ql_map_lookup(&QL_STATE_VM(ql_loaded_modules_dict)->map,
                                                           ql_obj_new_qstr(full_name), QL_MAP_LOOKUP)
                                           : nullptr;
        ql_obj_t module;
        if (loaded != nullptr) {
            module = loaded->value;
        } else if (outer == QL_OBJ_VOID) {
            module = import_top(full_name, &path);
        } else {
            module = import_sub(full_name, level_name, outer, &path);
        }
        if (top == QL_OBJ_VOID) {
            top = module;
        }
        outer = module;
        level_start = i + 1;
    }
    return fromlist == QL_CONST_NONE ? top : outer;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin___import___obj, 1, 5, ql_builtin___import___default);

ql_obj_t ql_import_name(qstr name, ql_obj_t fromlist, ql_obj_t level) {
    ql_obj_t args[5] = {ql_obj_new_qstr(name), QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals)),
                        QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_locals)), fromlist, level};
    ql_obj_dict_t *override = QL_STATE_VM(ql_module_builtins_override_dict);
    if (override != nullptr) {
        ql_map_elem_t *user = ql_map_lookup(&override->map, ql_obj_new_qstr(QL_QSTR___import__), QL_MAP_LOOKUP);
        if (user != nullptr) {
            return ql_call_function_n_kw(user->value, 5, 0, args);
        }
    }
    return ql_builtin___import___default(5, args);
}

ql_obj_t ql_import_from(ql_obj_t module, qstr name) {
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_load_method_maybe(module, name, dest);
    if (dest[1] != QL_OBJ_VOID) {
        return ql_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != QL_OBJ_VOID) {
        return dest[0];
    }
    // A submodule of a package that was not imported yet.
    ql_obj_t path[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_load_method_maybe(module, QL_QSTR___path__, path);
    if (path[0] == QL_OBJ_VOID) {
        ql_raise_msg_varg(&ql_type_ImportError, QL_ERROR_TEXT("can't import name %q"), name);
    }
    ql_obj_t package_name = ql_load_attr(module, QL_QSTR___name__);
    char buf[IMPORT_PATH_MAX];
    vstr_t full;
    vstr_init_fixed_buf(&full, sizeof(buf), buf);
    size_t len;
    const char *text = (const char *)ql_obj_str_get_data(package_name, &len);
    vstr_add_strn(&full, text, len);
    vstr_add_str(&full, ".");
    vstr_add_str(&full, qstr_str(name));
    ql_obj_t args[5] = {ql_obj_new_qstr(qstr_from_strn(full.buf, full.len)), QL_CONST_NONE, QL_CONST_NONE,
                        QL_CONST_TRUE, ql_obj_new_small_int(0)};
    return ql_builtin___import___default(5, args);
}

void ql_import_all(ql_obj_t module) {
    ql_map_t *globals = &ql_obj_module_get_globals(module)->map;
    for (size_t i = 0; i < globals->alloc; i++) {
        ql_map_elem_t *elem = &globals->table[i];
        if (!ql_map_slot_is_filled(elem)) {
            continue;
        }
        qstr name = ql_obj_str_get_qstr(elem->key);
        if (qstr_str(name)[0] != '_') {
            ql_store_name(name, elem->value);
        }
    }
}
