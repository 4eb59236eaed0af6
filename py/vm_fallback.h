// TEMPORARY: what the interpreter calls in areas that have not landed on
// this branch yet (imports, super, slices).  They are weak: while an area
// is missing, its opcodes raise NotImplementedError.  Each goes as soon as its header declares it;
// delete this file once all have.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

[[gnu::weak]] ql_obj_t ql_import_name(qstr name, ql_obj_t fromlist, ql_obj_t level);
[[gnu::weak]] ql_obj_t ql_import_from(ql_obj_t module, qstr name);
[[gnu::weak]] void ql_import_all(ql_obj_t module);
// dest: (super, class, self) in, (method, self) out.
[[gnu::weak]] void ql_load_super_method(qstr attr, ql_obj_t *dest);
[[gnu::weak]] ql_obj_t ql_obj_new_slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step);
// Declared with the exception objects on another branch.
void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block);
