// TEMPORARY: what the builtins and import call in areas that have not
// landed yet.  Weak: while an area is missing, what needs it says so
// (the file system finds nothing, loading a file raises).  Delete each entry as
// its owner lands.
#pragma once

#include "py/builtin.h"
#include "py/map.h"

// The virtual file system: what a path names, and the built-in open.
[[gnu::weak]] ql_import_stat_t ql_vfs_import_stat(const char *path);
[[gnu::weak]] ql_obj_t ql_vfs_open(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);
// The file reader behind the lexer (with the file system).
[[gnu::weak]] ql_lexer_t *ql_lexer_new_from_file(qstr filename);
// The same reader without the lexer, for compiled (.qlx) modules.
[[gnu::weak]] void ql_reader_new_file(ql_reader_t *reader, qstr filename);
