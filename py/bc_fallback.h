// TEMPORARY: the function-object records as the runtime defines them, and
// the tuple constructor, for as long as their headers have not landed on
// this branch.  Delete this file
// once py/objfun.h is everywhere.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"

#if __has_include("py/objfun.h")
#include "py/objfun.h"
#else
struct ql_module_context_t {
    ql_obj_base_t base;
    ql_obj_dict_t *globals;
    const uint16_t *qstr_table;
    const ql_obj_t *obj_table;
};

struct ql_obj_fun_bc_t {
    ql_obj_base_t base;
    const ql_module_context_t *context;
    const void *const *child_table;
    const byte *bytecode;
    ql_obj_t extra_args[];
};

struct ql_obj_cell_t {
    ql_obj_base_t base;
    ql_obj_t obj;
};
extern const ql_obj_type_t ql_type_cell;
ql_obj_t ql_obj_new_cell(ql_obj_t obj);
#define QL_BC_FALLBACK_CELL 1
#endif

#if __has_include("py/objtuple.h")
#include "py/objtuple.h"
#else
ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items);
#endif
