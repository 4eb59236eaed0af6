/*
 * Looks up and prints enumeration members by way of their class's locals dictionary. Numbered
 * members store their own name and value, while bare singletons are named by finding their address
 * in the dictionary.
 */
#include "shared-bindings/ferrule_enum.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/runtime.h"

void ferrule_enum_obj_print_helper(uint16_t module, const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    const ferrule_enum_obj_t *member = (const ferrule_enum_obj_t *)QL_OBJ_TO_PTR(self);
    ql_printf(print, "%q.%q.%q", (qstr)module, (qstr)ql_obj_get_type(self)->name, (qstr)member->name);
}

ql_obj_t ferrule_enum_find(const ql_obj_type_t *type, int value) {
    const ql_obj_dict_t *locals = (const ql_obj_dict_t *)QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
    for (size_t i = 0; i < locals->map.used; i++) {
        ql_obj_t member = locals->map.table[i].value;
        // The exact type test must come before the cast, because a class dictionary may also hold
        // entries that are not members and have no value field.
        if (ql_obj_is_exact_type(member, type) && ((const ferrule_enum_obj_t *)QL_OBJ_TO_PTR(member))->value == value) {
            return member;
        }
    }
    return QL_CONST_NONE;
}

int ferrule_enum_value(const ql_obj_type_t *type, ql_obj_t obj, qstr arg_name) {
    ql_arg_validate_type(obj, type, arg_name);
    return ((const ferrule_enum_obj_t *)QL_OBJ_TO_PTR(obj))->value;
}

void ferrule_singleton_print_helper(uint16_t module, const ql_print_t *print, ql_obj_t self) {
    const ql_obj_type_t *type = ql_obj_get_type(self);
    const ql_obj_dict_t *locals = (const ql_obj_dict_t *)QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
    // Stays in place if the table has no entry for self, so the member part then prints as this
    // default.
    qstr name = QL_QSTR_;
    for (size_t i = 0; i < locals->map.used; i++) {
        if (locals->map.table[i].value == self) {
            name = ql_obj_qstr_value(locals->map.table[i].key);
            break;
        }
    }
    ql_printf(print, "%q.%q.%q", (qstr)module, (qstr)type->name, name);
}
