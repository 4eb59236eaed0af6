// The polymorphic iterator (type ql_type_polymorph_iter, declared with the
// object model): a record whose first field after the type is its step
// function; the creator owns whatever follows.  The finaliser variant also
// carries a release function that its __del__ calls, for iterators that
// hold a resource (an open directory, a socket) to let go of when dropped
// unfinished.  Allocate it with ql_obj_malloc_with_finaliser_helper.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

struct ql_obj_polymorph_iter_t {
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
};

struct ql_obj_polymorph_iter_with_finaliser_t {
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
    ql_fun_1_t finaliser;
};

extern const ql_obj_type_t ql_type_polymorph_iter_with_finaliser;
