// The builtins module's functions that the rest of the core calls, and the
// import machinery.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/lexer.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/parse.h"

// What the file system says a path is.
enum ql_import_stat_t : uint8_t {
    QL_IMPORT_STAT_NO_EXIST = 0,
    QL_IMPORT_STAT_DIR = 1,
    QL_IMPORT_STAT_FILE = 2,
};

// The default __import__(name, globals=None, locals=None, fromlist=None, level=0).
ql_obj_t ql_builtin___import___default(size_t n_args, const ql_obj_t *args);
extern const ql_obj_fun_builtin_var_t ql_builtin___import___obj;
// `import name` (level a small int): through a user __import__ in the
// builtins override dict when there is one, else the default.
ql_obj_t ql_import_name(qstr name, ql_obj_t fromlist, ql_obj_t level);
// `from module import name`.
ql_obj_t ql_import_from(ql_obj_t module, qstr name);
// `from module import *`: every public global into the current locals.
void ql_import_all(ql_obj_t module);

// compile, eval, exec and help, bound in the builtins table.
extern const ql_obj_fun_builtin_var_t ql_builtin_compile_obj;
extern const ql_obj_fun_builtin_var_t ql_builtin_eval_obj;
extern const ql_obj_fun_builtin_var_t ql_builtin_exec_obj;
extern const ql_obj_fun_builtin_var_t ql_builtin_help_obj;

// Parses and compiles the lexer's text of the kind; with globals, runs it
// with globals and locals as the current dicts (restored on the way out,
// also by an exception) and returns its result; without, returns the
// compiled module function.
ql_obj_t ql_parse_compile_execute(ql_lexer_t *lex, ql_parse_input_kind_t kind, ql_obj_dict_t *globals,
                                  ql_obj_dict_t *locals);
