// property(fget=None, fset=None, fdel=None, doc=None) and its getter,
// setter and deleter methods, which return a copy with one entry replaced.
#include <string.h>

#include "py/objdict.h"
#include "py/runtime.h"

// The order of the first three entries is also the layout of proxy: getter 0, setter 1, deleter 2.
// property_with and its callers use the same numbers, so the entries must not be reordered alone.
static ql_obj_t property_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed[] = {
        {QL_QSTR_fget, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}},
        {QL_QSTR_fset, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}},
        {QL_QSTR_fdel, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}},
        {QL_QSTR_doc, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}}, // accepted, not kept
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed)];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, QL_ARRAY_SIZE(allowed), allowed, vals);
    ql_obj_property_t *o = (ql_obj_property_t *)ql_obj_malloc_helper(sizeof(ql_obj_property_t), type);
    // Stops at three because doc has no place in proxy. An accessor that was not given is kept as
    // None.
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = vals[i].u_obj;
    }
    return QL_OBJ_FROM_PTR(o);
}

// Copying leaves the original unchanged, so a derived class can extend an inherited property
// without altering its base. For p = property(f), p.setter(g) holds f, g and None, while p still
// holds f, None and None.
static ql_obj_t property_with(ql_obj_t self, size_t which, ql_obj_t fun) {
    ql_obj_property_t *copy = (ql_obj_property_t *)ql_obj_malloc_helper(sizeof(ql_obj_property_t), &ql_type_property);
    memcpy(copy->proxy, ((const ql_obj_property_t *)QL_OBJ_TO_PTR(self))->proxy, sizeof(copy->proxy));
    // Must follow the memcpy, which would otherwise overwrite the new function with the old entry.
    copy->proxy[which] = fun;
    return QL_OBJ_FROM_PTR(copy);
}

static ql_obj_t property_getter(ql_obj_t self, ql_obj_t fun) {
    return property_with(self, 0, fun);
}
static QL_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

// Used as a decorator, fun is the function defined below it, and the returned copy is what gets
// bound to that function's name.
static ql_obj_t property_setter(ql_obj_t self, ql_obj_t fun) {
    return property_with(self, 1, fun);
}
static QL_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static ql_obj_t property_deleter(ql_obj_t self, ql_obj_t fun) {
    return property_with(self, 2, fun);
}
static QL_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const ql_rom_map_elem_t property_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_getter), QL_OBJ_FROM_PTR(&property_getter_obj)},
    {ql_obj_new_qstr(QL_QSTR_setter), QL_OBJ_FROM_PTR(&property_setter_obj)},
    {ql_obj_new_qstr(QL_QSTR_deleter), QL_OBJ_FROM_PTR(&property_deleter_obj)},
};
static QL_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_property, QL_QSTR_property, QL_TYPE_FLAG_NONE, make_new, property_make_new,
                         locals_dict, &property_locals_dict);
