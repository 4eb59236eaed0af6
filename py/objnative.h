// Finding the native record behind self in the methods of native types
// that Python classes may derive from (dict, OrderedDict, set, frozenset):
// such a method can be called with the type's own objects, with instances
// of derived classes, or with anything at all (dict.get(5, 1)).
#pragma once

#include "py/obj.h"

// o itself when its type is exactly first or second; the native part of an
// instance of a Python class derived from one of them (first tried first);
// null otherwise.
void *ql_obj_native_of(ql_obj_t o, const ql_obj_type_t *first, const ql_obj_type_t *second);

// TypeError "self must be of type <expected>, not <type of self>".
QL_NORETURN void ql_raise_self_type_error(qstr expected, ql_obj_t self);
