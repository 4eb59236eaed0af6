// TEMPORARY: what the interpreter calls in areas that have not landed on
// this branch yet (imports, super, slices, function creation from raw
// code).  They are weak: while an area is missing, its opcodes raise
// NotImplementedError.  Each goes as soon as its header declares it;
// delete this file once all have.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

struct ql_raw_code_t;

[[gnu::weak]] ql_obj_t ql_import_name(qstr name, ql_obj_t fromlist, ql_obj_t level);
[[gnu::weak]] ql_obj_t ql_import_from(ql_obj_t module, qstr name);
[[gnu::weak]] void ql_import_all(ql_obj_t module);
// dest: (super, class, self) in, (method, self) out.
[[gnu::weak]] void ql_load_super_method(qstr attr, ql_obj_t *dest);
[[gnu::weak]] ql_obj_t ql_obj_new_slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step);
// def_args: null, or (positional defaults tuple or null, keyword defaults
// dict or null).
[[gnu::weak]] ql_obj_t ql_make_function_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                                       const ql_obj_t *def_args);
// The low byte of n_closed_over_defs counts the cells; bit 8 says args
// starts with the two default values.
[[gnu::weak]] ql_obj_t ql_make_closure_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                                      ql_uint_t n_closed_over_defs, const ql_obj_t *args);

// Declared with the exception objects on another branch.
void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block);
