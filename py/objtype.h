// Classes made at run time and their instances.
//
// A Python class is a heap type object whose slots are adapters: each looks
// the matching special method (__add__, __getitem__, ...) up in the class and
// its bases and calls it, or, when the search reaches a native base type
// that implements the slot itself, forwards to that native slot.  The class
// dict is the type's locals dict (shared, not copied).
//
// Lookup order through bases is depth first, left to right, with `object`
// left out: C(A, B) searches A and all of A's bases before B.
//
// An instance holds its attributes in `members`.  When a native type (dict,
// an exception, ...) is among the bases, subobj[0] holds the native part:
// the native object that keeps the native state.  A class has at most one
// native base.  Until the native part is built (by super().__init__() or,
// failing that, after __init__ returns) subobj[0] holds the marker
// QL_OBJ_NATIVE_BASE_INIT.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

struct ql_obj_instance_t {
    ql_obj_base_t base;
    ql_map_t members;
    ql_obj_t subobj[]; // present only when the class has a native base
};

// The marker in an unbuilt native part; also the initialiser that
// super().__init__(...) finds on a class with a native base: called with
// the instance and the arguments, it builds the native part.
extern const ql_obj_fun_builtin_var_t ql_native_base_init_wrapper_obj;
#define QL_OBJ_NATIVE_BASE_INIT QL_OBJ_FROM_PTR(&ql_native_base_init_wrapper_obj)

// The native slot a special method stands for in a class lookup: the
// QL_TYPE_SLOT_ID_* number plus one, 0 for ordinary names.
enum ql_class_lookup_slot_t : uint8_t {
    QL_LOOKUP_SLOT_NONE = 0,
    QL_LOOKUP_SLOT_MAKE_NEW = QL_TYPE_SLOT_ID_make_new + 1,
    QL_LOOKUP_SLOT_PRINT = QL_TYPE_SLOT_ID_print + 1,
    QL_LOOKUP_SLOT_CALL = QL_TYPE_SLOT_ID_call + 1,
    QL_LOOKUP_SLOT_UNARY_OP = QL_TYPE_SLOT_ID_unary_op + 1,
    QL_LOOKUP_SLOT_BINARY_OP = QL_TYPE_SLOT_ID_binary_op + 1,
    QL_LOOKUP_SLOT_SUBSCR = QL_TYPE_SLOT_ID_subscr + 1,
    QL_LOOKUP_SLOT_ITER = QL_TYPE_SLOT_ID_iter + 1,
};

// One search through a class and its bases.  obj is the instance, or the
// class itself when is_type.  On return dest is as for an attribute load
// (runtime.h), or dest[0] = QL_OBJ_SIGNAL: a native base implements
// `slot` itself, so its slot is to be used.
struct ql_class_lookup_t {
    ql_obj_t obj;
    qstr attr;
    ql_class_lookup_slot_t slot;
    bool is_type;
    ql_obj_t *dest;
};
void ql_obj_class_lookup(const ql_class_lookup_t *req, const ql_obj_type_t *type);
// The member under attr in type's own locals dict, or null.
ql_obj_t ql_type_locals_lookup(const ql_obj_type_t *type, qstr attr);
// A member found by a lookup, as self sees it: a property gives its
// getter's result (AttributeError without a getter), an unbound member
// with __get__ gives member.__get__(self, type(self)).
void ql_obj_resolve_descriptor(ql_obj_t self, ql_obj_t *dest);

// ---- classes ------------------------------------------------------------------------------------

// A new class; bases is a tuple of types, locals a dict or OrderedDict
// (kept by reference).  Raises TypeError for unusable bases.
ql_obj_t ql_obj_new_type(qstr name, ql_obj_t bases, ql_obj_t locals);
// The one native type among cls's bases (through the whole base graph), or
// null; *count gets how many there are.
const ql_obj_type_t *ql_obj_type_native_base(const ql_obj_type_t *cls, size_t *count);
inline bool ql_obj_is_type_object(ql_obj_t o) { return ql_obj_is_exact_type(o, &ql_type_type); }
inline bool ql_obj_is_instance(ql_obj_t o) {
    return ql_obj_is_obj(o) && (((const ql_obj_base_t *)QL_OBJ_TO_PTR(o))->type->flags & QL_TYPE_FLAG_USER_CLASS);
}
// ql_obj_get_type with the usual case, a pointer object, read inline: the
// attribute and call paths ask for types all the time.
inline const ql_obj_type_t *ql_obj_get_type_inline(ql_obj_t o) {
    return ql_obj_is_obj(o) ? ((const ql_obj_base_t *)QL_OBJ_TO_PTR(o))->type : ql_obj_get_type(o);
}

// Whether a is b or derives from it (a need not be a type: then only a is b).
bool ql_obj_is_subclass_fast(ql_obj_t a, ql_obj_t b);
// Whether type a derives from classinfo, a type or a tuple of types
// (TypeError otherwise); everything derives from `object`.
bool ql_obj_is_subclass(ql_obj_t a, ql_obj_t classinfo);

extern const ql_obj_fun_builtin_fixed_t ql_builtin_isinstance_obj;
extern const ql_obj_fun_builtin_fixed_t ql_builtin_issubclass_obj;

// ---- instances ----------------------------------------------------------------------------------

// An instance of cls with no members; native_base (from
// ql_obj_type_native_base) gets the marker slot.
ql_obj_t ql_obj_new_instance(const ql_obj_type_t *cls, const ql_obj_type_t *native_base);
// The make_new slot of every class: __new__, __init__, then the native part.
ql_obj_t ql_obj_instance_make_new(const ql_obj_type_t *cls, size_t n_args, size_t n_kw, const ql_obj_t *args);
void ql_obj_instance_attr(ql_obj_t self, qstr attr, ql_obj_t *dest);
ql_obj_t ql_obj_instance_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args);
ql_obj_t ql_obj_instance_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf);
// The other adapters, for the class slots.
void ql_obj_instance_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind);
ql_obj_t ql_obj_instance_unary_op(ql_unary_op_t op, ql_obj_t self);
ql_obj_t ql_obj_instance_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
ql_obj_t ql_obj_instance_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value);
int ql_obj_instance_get_buffer(ql_obj_t self, ql_buffer_info_t *info, ql_uint_t flags);

// o itself when its type is exactly native_type; the native part when o is
// an instance of a class derived from native_type; null otherwise.
ql_obj_t ql_obj_cast_to_native_base(ql_obj_t o, const ql_obj_type_t *native_type);
// NotImplementedError while native is the unbuilt marker.
void ql_obj_assert_native_inited(ql_obj_t native);

// ---- super ----------------------------------------------------------------------------------------

struct ql_obj_super_t {
    ql_obj_base_t base;
    const ql_obj_type_t *type; // the search starts above this class
    ql_obj_t obj;              // what found methods are bound to
};
extern const ql_obj_type_t ql_type_super;

// The interpreter's argument-less super().method: dest[1] holds the class
// and dest[2] the instance; on return dest[0..1] are as for ql_load_method.
void ql_load_super_method(qstr attr, ql_obj_t *dest);
