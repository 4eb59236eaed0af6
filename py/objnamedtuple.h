// Named tuples: tuple types whose items are also attributes by name.
//
// A named-tuple type is a type record with room for eight slots, followed
// by its field names.  Its instances are plain tuple records carrying the
// named type: the tuple operations take them because the type's iteration
// slot is the tuple's.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

inline constexpr size_t QL_NAMEDTUPLE_SLOT_COUNT = 8;

// What follows the type record and its eight slots.
struct ql_namedtuple_fields_t {
    size_t n_fields;
    uint16_t fields[]; // qstrs
};

inline constexpr size_t QL_NAMEDTUPLE_FIELDS_OFFSET =
    sizeof(ql_obj_type_t) + QL_NAMEDTUPLE_SLOT_COUNT * sizeof(ql_type_slot_t);

inline ql_namedtuple_fields_t *ql_obj_namedtuple_fields(const ql_obj_type_t *type) {
    return (ql_namedtuple_fields_t *)((byte *)const_cast<ql_obj_type_t *>(type) + QL_NAMEDTUPLE_FIELDS_OFFSET);
}

// A new type record (name and slots still to fill) with the n fields
// (str words).
ql_obj_type_t *ql_obj_new_namedtuple_base(size_t n, const ql_obj_t *fields);
// The index of the field called name, or -1.
ql_int_t ql_obj_namedtuple_find_field(const ql_obj_type_t *type, qstr name);
// collections.namedtuple(name, fields).
extern const ql_obj_fun_builtin_fixed_t ql_namedtuple_obj;
