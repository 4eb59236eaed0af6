// Tab completion of dotted names at the REPL prompt.
//
// The name being typed is looked up component by component from the
// __main__ module; the candidates for its last component are the interned
// strings (in interning order) that start with it and name an attribute of
// the object reached.  After "import " the candidates are built-in module
// names instead.  Every lookup runs under a handler: completion never
// raises.
#include "shared/readline/autocomplete.h"

#include <string.h>

#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/pending.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

constexpr char IMPORT[] = "import ";
constexpr size_t IMPORT_LEN = sizeof IMPORT - 1;
constexpr size_t LINE_COLUMNS = 64;
constexpr size_t COLUMN_WIDTH = 16;
constexpr size_t MIN_GAP = 2;

// Stands for the __main__ module, whose attributes are its globals and
// (as for any name typed at the prompt) the builtins.
constexpr ql_obj_t MAIN_MODULE = QL_OBJ_VOID;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool in_dict(const ql_obj_dict_t *dict, qstr q) {
    return ql_map_lookup(const_cast<ql_map_t *>(&dict->map), ql_obj_new_qstr(q), QL_MAP_LOOKUP) != nullptr;
}

// The attribute `q` of `obj`, or QL_OBJ_VOID when there is none or looking
// raised.
ql_obj_t attribute(ql_obj_t obj, qstr q) {
    if (obj == MAIN_MODULE) {
        ql_map_elem_t *elem =
            ql_map_lookup(&QL_STATE_VM(dict_main)->map, ql_obj_new_qstr(q), QL_MAP_LOOKUP);
        if (elem == nullptr) {
            elem = ql_map_lookup(const_cast<ql_map_t *>(&ql_module_builtins_globals.map), ql_obj_new_qstr(q),
                                 QL_MAP_LOOKUP);
        }
        return elem != nullptr ? elem->value : QL_OBJ_VOID;
    }
    ql_obj_t found = QL_OBJ_VOID;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        found = ql_load_attr(obj, q);
        nlr_pop();
    } else {
        ql_pending_clear();
    }
    return found;
}

bool has_attribute(ql_obj_t obj, qstr q) {
    if (obj == MAIN_MODULE) {
        return in_dict(QL_STATE_VM(dict_main), q) || in_dict(&ql_module_builtins_globals, q);
    }
    ql_warnings_action_t saved = QL_STATE_THREAD(warnings_action);
    QL_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_load_method_protected(obj, q, dest, true);
    QL_STATE_THREAD(warnings_action) = saved;
    return dest[0] != QL_OBJ_VOID;
}

bool is_builtin_module(qstr q) {
    for (size_t i = 0; i < ql_builtin_module_table_len; i++) {
        if (ql_builtin_module_table[i].name == q && ql_builtin_module_table[i].module.globals != nullptr) {
            return true;
        }
    }
    return false;
}

size_t qstr_total() {
    const qstr_pool_t *pool = QL_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

// Whether interned string q completes `prefix` here.
bool is_candidate(qstr q, const char *prefix, size_t prefix_len, ql_obj_t obj, bool modules) {
    size_t len = qstr_len(q);
    const char *text = qstr_str(q);
    if (len < prefix_len || strncmp(text, prefix, prefix_len) != 0) {
        return false;
    }
    if (prefix_len == 0 && text[0] == '_') {
        return false;
    }
    return modules ? is_builtin_module(q) : has_attribute(obj, q);
}

void print_candidates(const ql_print_t *print, const char *prefix, size_t prefix_len, ql_obj_t obj, bool modules) {
    ql_print_str(print, "\n");
    size_t column = 0;
    size_t total = qstr_total();
    for (qstr q = 1; q < total; q++) {
        if (!is_candidate(q, prefix, prefix_len, obj, modules)) {
            continue;
        }
        size_t len = qstr_len(q);
        if (column > 0) {
            size_t gap = COLUMN_WIDTH - column % COLUMN_WIDTH;
            if (gap < MIN_GAP) {
                gap += COLUMN_WIDTH;
            }
            if (column + gap + len > LINE_COLUMNS) {
                ql_print_str(print, "\n");
                column = 0;
            } else {
                ql_print_strn(print, "", 0, 0, ' ', (int)gap);
                column += gap;
            }
        }
        ql_print_strn(print, qstr_str(q), len, 0, ' ', 0);
        column += len;
    }
    ql_print_str(print, "\n");
}

} // namespace

size_t ql_repl_autocomplete(const char *str, size_t len, const ql_print_t *print, const char **compl_str) {
    const char *const whole = str;
    const size_t whole_len = len;
    const char *start = str + len;
    while (start > str && is_name_char(start[-1])) {
        start--;
    }
    const char *end = str + len;
    bool modules = whole_len > IMPORT_LEN - 1 && strncmp(whole, IMPORT, IMPORT_LEN) == 0;

    // Every component before the last dot leads to the object to complete on.
    ql_obj_t obj = MAIN_MODULE;
    for (;;) {
        const char *dot = (const char *)memchr(start, '.', (size_t)(end - start));
        if (dot == nullptr) {
            break;
        }
        qstr q = qstr_find_strn(start, (size_t)(dot - start));
        if (q == 0) {
            return 0;
        }
        obj = attribute(obj, q);
        if (obj == QL_OBJ_VOID) {
            return 0;
        }
        start = dot + 1;
    }
    const char *prefix = start;
    size_t prefix_len = (size_t)(end - start);

    const char *first = nullptr;
    size_t first_len = 0;
    size_t common_len = 0;
    size_t count = 0;
    size_t total = qstr_total();
    for (qstr q = 1; q < total; q++) {
        if (!is_candidate(q, prefix, prefix_len, obj, modules)) {
            continue;
        }
        const char *text = qstr_str(q);
        size_t text_len = qstr_len(q);
        if (count++ == 0) {
            first = text;
            first_len = common_len = text_len;
        } else {
            size_t n = 0;
            while (n < common_len && n < text_len && first[n] == text[n]) {
                n++;
            }
            common_len = n;
        }
    }
    if (count == 0) {
        if (whole_len >= 1 && whole_len < IMPORT_LEN && strncmp(whole, IMPORT, whole_len) == 0) {
            *compl_str = IMPORT + whole_len;
            return IMPORT_LEN - whole_len;
        }
        return 0;
    }
    if (count == 1 || common_len > prefix_len) {
        *compl_str = first + prefix_len;
        return (count == 1 ? first_len : common_len) - prefix_len;
    }
    print_candidates(print, prefix, prefix_len, obj, modules);
    return (size_t)-1;
}
