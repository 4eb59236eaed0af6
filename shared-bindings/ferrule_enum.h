// Enumeration classes whose members carry a number: each member is a
// constant record naming its class, its value and its name, and the class
// is a type whose name table maps member names to those records.  Members
// are compared by identity; the class has a print operation and nothing
// else, so it cannot be instantiated.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "py/print.h"

struct ferrule_enum_obj_t {
    ql_obj_base_t base;
    int16_t value;
    uint16_t name; // qstr
};

// Prints "module.Class.MEMBER" (the class from the member's type).
void ferrule_enum_obj_print_helper(uint16_t module, const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind);
// The first member of `type`, in name-table order, whose value is `value`;
// None when there is none.
ql_obj_t ferrule_enum_find(const ql_obj_type_t *type, int value);
// The value of `obj`, which must be a member of exactly `type` (TypeError
// naming arg_name otherwise).
int ferrule_enum_value(const ql_obj_type_t *type, ql_obj_t obj, qstr arg_name);

// Classes whose members are bare singletons (a header and nothing else)
// print a member as "module.Class.NAME", NAME being the member's entry in
// the class's name table.
void ferrule_singleton_print_helper(uint16_t module, const ql_print_t *print, ql_obj_t self);
