// `object`: the root of every class.  Its methods are reached through
// super() (the lookup through bases leaves object out) or by name.
#include "py/objdict.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// A bare object is only a type pointer, with no members map, so it has nowhere to keep attributes.
// Arguments of either kind are rejected.
static ql_obj_t object_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 0, false));
    return QL_OBJ_FROM_PTR(ql_obj_malloc_helper(sizeof(ql_obj_base_t), type));
}

static void object_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    ql_printf(print, "<object object at %p>", QL_OBJ_TO_PTR(self));
}

// Does nothing, but gives a chain of super().__init__() calls a place to end.
static ql_obj_t object___init__(ql_obj_t) {
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static ql_obj_t object___new__(ql_obj_t cls) {
    // The order matters: flags may be read only once cls is known to be a type object. Native
    // types lack the user-class flag and are refused.
    if (!ql_obj_is_type_object(cls) ||
        !(((const ql_obj_type_t *)QL_OBJ_TO_PTR(cls))->flags & QL_TYPE_FLAG_USER_CLASS)) {
        ql_raise_TypeError(QL_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    const ql_obj_type_t *type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(cls);
    size_t n_native;
    // The native base is passed along so that a class derived from a native type gets an instance
    // that takes that base into account. The count is a required output that is not used here.
    return ql_obj_new_instance(type, ql_obj_type_native_base(type, &n_native));
}
static QL_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
// As a static method it is not bound on lookup, so the caller passes cls explicitly, as in
// super().__new__(cls).
static QL_DEFINE_CONST_STATICMETHOD_OBJ(object___new___obj, &object___new___fun_obj);

// The members map of self, an instance, and name as a qstr word.
static ql_map_t *members_of(ql_obj_t self, ql_obj_t *name) {
    if (!ql_obj_is_instance(self)) {
        ql_raise_TypeError(QL_ERROR_TEXT("arg must be user-type"));
    }
    // The members map is searched by qstr word, so a str object is interned first. The result
    // replaces the caller's name, which is why name is passed by pointer.
    if (ql_obj_is_exact_type(*name, &ql_type_str)) {
        const ql_obj_str_t *str = (const ql_obj_str_t *)QL_OBJ_TO_PTR(*name);
        *name = ql_obj_new_qstr(qstr_from_strn((const char *)str->data, str->len));
    } else if (!ql_obj_is_qstr(*name)) {
        ql_raise_msg(&ql_type_TypeError, nullptr);
    }
    return &((ql_obj_instance_t *)QL_OBJ_TO_PTR(self))->members;
}

// Writes straight into the members map without consulting properties or a __setattr__ of the
// class. A class that overrides __setattr__ can therefore call this one to store a value without
// calling itself again.
static ql_obj_t object___setattr__(ql_obj_t self, ql_obj_t name, ql_obj_t value) {
    ql_map_t *members = members_of(self, &name);
    // The lookup returns the existing or the newly added entry, so one assignment covers both
    // cases.
    ql_map_lookup(members, name, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static ql_obj_t object___delattr__(ql_obj_t self, ql_obj_t name) {
    ql_map_t *members = members_of(self, &name);
    // Only the instance's own members are searched, so deleting a name that exists just on the
    // class raises AttributeError.
    if (ql_map_lookup(members, name, QL_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ql_raise_AttributeError(QL_ERROR_TEXT("no such attribute"));
    }
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const ql_rom_map_elem_t object_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR___init__), QL_OBJ_FROM_PTR(&object___init___obj)},
    {ql_obj_new_qstr(QL_QSTR___new__), QL_OBJ_FROM_PTR(&object___new___obj)},
    {ql_obj_new_qstr(QL_QSTR___setattr__), QL_OBJ_FROM_PTR(&object___setattr___obj)},
    {ql_obj_new_qstr(QL_QSTR___delattr__), QL_OBJ_FROM_PTR(&object___delattr___obj)},
};
static QL_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_object, QL_QSTR_object, QL_TYPE_FLAG_NONE, make_new, object_make_new, print,
                         object_print, locals_dict, &object_locals_dict);
