// TEMPORARY: what the builtins and import call in areas that have not
// landed yet.  Weak: while an area is missing, what needs it says so
// (compiling raises, the file system finds nothing).  Delete each entry as
// its owner lands.
#pragma once

#include "py/builtin.h"
#include "py/map.h"

// The compiler: a function object for the parse tree (which it frees).
[[gnu::weak]] ql_obj_t ql_compile(ql_parse_tree_t *tree, qstr source_file, bool is_repl);
// The virtual file system: what a path names, and the built-in open.
[[gnu::weak]] ql_import_stat_t ql_vfs_import_stat(const char *path);
[[gnu::weak]] ql_obj_t ql_vfs_open(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);
// The file reader behind the lexer (with the file system).
[[gnu::weak]] ql_lexer_t *ql_lexer_new_from_file(qstr filename);
// The streams module: the stream protocol record of a stream (raising when
// it lacks the operations in flags), and the print sink that writes to the
// stream in its data.
struct ql_stream_p_t;
const ql_stream_p_t *ql_get_stream_raise(ql_obj_t self, int flags);
void ql_stream_write_adaptor(void *self, const char *buf, size_t len);
// Types of their own areas, bound by the builtins table (a missing one is
// a null entry there, which name lookup treats as absent).
[[gnu::weak]] extern const ql_obj_type_t ql_type_bytearray;
[[gnu::weak]] extern const ql_obj_type_t ql_type_enumerate;
[[gnu::weak]] extern const ql_obj_type_t ql_type_filter;
[[gnu::weak]] extern const ql_obj_type_t ql_type_map;
[[gnu::weak]] extern const ql_obj_type_t ql_type_memoryview;
[[gnu::weak]] extern const ql_obj_type_t ql_type_reversed;
[[gnu::weak]] extern const ql_obj_type_t ql_type_zip;
