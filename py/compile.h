// The compiler: a parse tree to one raw code per scope, sharing one module
// context (globals, qstr table, constant table).
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/parse.h"

// Constants share a table entry only when they are the same constant: equal
// and of one type, floats bit for bit (so 1, 1.0 and True, and 0.0 and -0.0,
// stay apart).
bool ql_compile_same_constant(ql_obj_t a, ql_obj_t b);

// Compiles tree into code for context (whose tables it fills) and returns
// the module's raw code.  Always frees the tree; raises SyntaxError (with a
// traceback entry) or MemoryError after freeing everything else.
ql_raw_code_t *ql_compile_to_raw_code(ql_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      ql_module_context_t *context);

// The module body as a function in the current globals.
ql_obj_t ql_compile(ql_parse_tree_t *tree, qstr source_file, bool is_repl);
