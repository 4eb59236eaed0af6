// What the files of str and bytes methods share.
#pragma once

#include "py/objfun.h"
#include "py/objstr.h"

// The text of a method argument, which must be of self's kind (str for a
// str, bytes or a buffer for bytes); else the implicit-conversion TypeError.
const byte *ql_str_arg_data(ql_obj_t self, ql_obj_t arg, size_t *len);
// The optional start and end arguments at args[first] and args[first + 1]
// (None or absent: the whole text) as byte positions in self's text;
// false when the start lies beyond the end of the text.
bool ql_str_bounds(ql_obj_t self, size_t n_args, const ql_obj_t *args, size_t first, const byte **start,
                   const byte **end);

extern const ql_obj_fun_builtin_var_t ql_str_split_obj;
extern const ql_obj_fun_builtin_var_t ql_str_rsplit_obj;
extern const ql_obj_fun_builtin_var_t ql_str_splitlines_obj;
extern const ql_obj_fun_builtin_fixed_t ql_str_partition_obj;
extern const ql_obj_fun_builtin_fixed_t ql_str_rpartition_obj;
