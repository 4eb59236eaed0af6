// help(): the welcome text, the list of built-in modules, and the members
// of an object.
#include <string.h>

#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// The literals are joined at compile time, so FERRULE_VERSION has to be a string literal itself.
static const char welcome_text[] =
    "Welcome to Ferrule " FERRULE_VERSION "!\n"
    "\n"
    "Visit https://ferrule.dev/ for more information.\n"
    "\n"
    "To list built-in modules type `help(\"modules\")`.\n";

inline constexpr size_t HELP_COLUMNS = 4;
inline constexpr size_t HELP_COLUMN_WIDTH = 18;

// The names of both module tables, sorted, column by column.
static void print_modules(const ql_print_t *print) {
    constexpr size_t max_names = 64;
    size_t n = ql_builtin_module_table_len + ql_builtin_extensible_module_table_len;
    if (n > max_names) {
        // Keeps the index inside the stack array. The built-in table is copied first, so names
        // past the limit are dropped from the end of the extensible table.
        n = max_names;
    }
    qstr names[max_names];
    for (size_t i = 0; i < n; i++) {
        names[i] = i < ql_builtin_module_table_len
                       ? ql_builtin_module_table[i].name
                       : ql_builtin_extensible_module_table[i - ql_builtin_module_table_len].name;
    }
    // Insertion sort: a few dozen names, once per call.
    for (size_t i = 1; i < n; i++) {
        // q is held aside while larger names shift up one place, then dropped into the gap. strcmp
        // orders by byte value, so capitals sort before small letters.
        qstr q = names[i];
        size_t j = i;
        for (; j > 0 && strcmp(qstr_str(names[j - 1]), qstr_str(q)) > 0; j--) {
            names[j] = names[j - 1];
        }
        names[j] = q;
    }
    // Rounded up, so a partly filled last column still fits. Ten names give (10 + 3) / 4 = 3 rows:
    // row 0 prints names 0, 3, 6 and 9, row 1 prints 1, 4 and 7, row 2 prints 2, 5 and 8.
    size_t rows = (n + HELP_COLUMNS - 1) / HELP_COLUMNS;
    for (size_t row = 0; row < rows; row++) {
        for (size_t i = row; i < n; i += rows) {
            size_t len = qstr_len(names[i]);
            ql_print_str(print, qstr_str(names[i]));
            // At least one space, up to the next multiple of the width.
            for (size_t pad = HELP_COLUMN_WIDTH - len % HELP_COLUMN_WIDTH; pad > 0; pad--) {
                ql_print_str(print, " ");
            }
        }
        ql_print_str(print, "\n");
    }
    ql_print_str(print, "Plus any modules on the filesystem\n");
}

static void print_members(const ql_print_t *print, const ql_map_t *map) {
    // Goes over alloc, not the number of entries, because filled slots can lie anywhere in the
    // table.
    for (size_t i = 0; i < map->alloc; i++) {
        const ql_map_elem_t *elem = &map->table[i];
        if (ql_map_slot_is_filled(elem)) {
            ql_print_str(print, "  ");
            ql_obj_print_helper(print, elem->key, PRINT_STR);
            ql_print_str(print, " -- ");
            ql_obj_print_helper(print, elem->value, PRINT_STR);
            ql_print_str(print, "\n");
        }
    }
}

static void print_object_help(const ql_print_t *print, ql_obj_t o) {
    ql_print_str(print, "object ");
    ql_obj_print_helper(print, o, PRINT_STR);
    ql_printf(print, " is of type %q\n", (qstr)ql_obj_get_type(o)->name);
    const ql_obj_dict_t *members = nullptr;
    // A module lists its globals, a type its own locals_dict, and any other object the locals_dict
    // of its type. A type without that slot gets just the heading line.
    if (ql_obj_is_type(o, &ql_type_module)) {
        members = ql_obj_module_get_globals(o);
    } else {
        const ql_obj_type_t *type =
            ql_obj_is_type(o, &ql_type_type) ? (const ql_obj_type_t *)QL_OBJ_TO_PTR(o) : ql_obj_get_type(o);
        if (QL_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            members = (const ql_obj_dict_t *)QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
        }
    }
    if (members != nullptr) {
        print_members(print, &members->map);
    }
}

static ql_obj_t builtin_help(size_t n_args, const ql_obj_t *args) {
    const ql_print_t *print = &ql_sys_stdout_print;
    if (n_args == 0) {
        ql_print_str(print, welcome_text);
    } else if (ql_obj_is_str(args[0]) && ql_obj_str_equal(args[0], ql_obj_new_qstr(QL_QSTR_modules))) {
        print_modules(print);
    } else {
        print_object_help(print, args[0]);
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_help_obj, 0, 1, builtin_help);
