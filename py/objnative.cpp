/*
 * Finds the native record a method should work on, trying an exact type match before asking an
 * instance of a Python class for its native part, and raises the TypeError for a wrong self.
 */
#include "py/objnative.h"

#include "py/objexcept.h"
#include "py/runtime_raise.h"

void *ql_obj_native_of(ql_obj_t o, const ql_obj_type_t *first, const ql_obj_type_t *second) {
    if (ql_obj_is_exact_type(o, first) || ql_obj_is_exact_type(o, second)) {
        return QL_OBJ_TO_PTR(o);
    }
    if (!ql_obj_is_obj(o) || !(ql_obj_get_type(o)->flags & QL_TYPE_FLAG_USER_CLASS)) {
        return nullptr;
    }
    ql_obj_t native = ql_obj_instance_get_native(o, first);
    if (native == QL_OBJ_VOID) {
        native = ql_obj_instance_get_native(o, second);
    }
    // A void result becomes the null pointer promised to callers.
    return QL_OBJ_TO_PTR(native);
}

void ql_raise_self_type_error(qstr expected, ql_obj_t self) {
    ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q, not %q"), QL_QSTR_self, expected,
        (qstr)ql_obj_get_type(self)->name);
}
