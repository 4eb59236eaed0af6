/*
 * Creates tuple types at run time from a type name and field names, and supplies the construction,
 * printing and attribute lookup of their instances. The field names lie directly behind the type
 * record, so an instance's type pointer is enough to reach them, and a name's index there is also
 * its item's index in the tuple. namedtuple_new_type builds the record and fills its slots;
 * calling the resulting type then runs namedtuple_make_new. Operators, subscripts and iteration go
 * to the plain tuple functions.
 */
#include "py/objnamedtuple.h"

#include <string.h>

#include "py/unicode.h"

#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Names are compared as qstr numbers, which works because both sides are interned. The first match
// wins if a name occurs twice.
ql_int_t ql_obj_namedtuple_find_field(const ql_obj_type_t *type, qstr name) {
    const ql_namedtuple_fields_t *f = ql_obj_namedtuple_fields(type);
    for (size_t i = 0; i < f->n_fields; i++) {
        if (f->fields[i] == name) {
            return (ql_int_t)i;
        }
    }
    return -1;
}


// Prints in the form P(x=1, y='a'), with items as their repr. Indexing the names by item position
// relies on the tuple having exactly n_fields items, which namedtuple_make_new ensures.
static void namedtuple_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    const ql_obj_type_t *type = ql_obj_get_type(self);
    const ql_namedtuple_fields_t *f = ql_obj_namedtuple_fields(type);
    size_t len;
    ql_obj_t *items;
    ql_obj_tuple_get(self, &len, &items);
    ql_printf(print, "%q(", (qstr)type->name);
    for (size_t i = 0; i < len; i++) {
        ql_printf(print, i == 0 ? "%q=" : ", %q=", (qstr)f->fields[i]);
        ql_obj_print_helper(print, items[i], PRINT_REPR);
    }
    ql_print_str(print, ")");
}

static void namedtuple_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    // A non-void dest[0] means a store or delete, and both are refused because tuples are
    // immutable.
    if (dest[0] != QL_OBJ_VOID) {
        ql_raise_AttributeError(QL_ERROR_TEXT("can't set attribute"));
    }
    ql_int_t i = ql_obj_namedtuple_find_field(ql_obj_get_type(self), attr);
    if (i >= 0) {
        size_t len;
        ql_obj_t *items;
        ql_obj_tuple_get(self, &len, &items);
        dest[0] = items[i];
    }
}

static ql_obj_t namedtuple_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    size_t n = ql_obj_namedtuple_fields(type)->n_fields;
    // With the total equal to n, and unknown and repeated names rejected below, every field ends
    // up filled exactly once, so no separate check for missing fields is needed.
    if (n_args + n_kw != n) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)n,
                                (int)(n_args + n_kw));
    }
    ql_obj_t tuple = ql_obj_new_tuple(n, nullptr);
    size_t len;
    ql_obj_t *items;
    ql_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < n; i++) {
        // Void marks a field as not yet given, which the keyword loop uses to detect repeats. P(1,
        // x=5) on fields x and y passes the count check, then fails because x already holds 1.
        items[i] = i < n_args ? args[i] : QL_OBJ_VOID;
    }
    for (size_t k = 0; k < n_kw; k++) {
        // Keywords follow the positional arguments as name and value pairs: with n_args 1, the
        // first name is args[1] and its value args[2].
        qstr name = ql_obj_str_get_qstr(args[n_args + 2 * k]);
        ql_int_t i = ql_obj_namedtuple_find_field(type, name);
        if (i < 0) {
            ql_raise_TypeError_varg(QL_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        if (items[i] != QL_OBJ_VOID) {
            ql_raise_TypeError_varg(QL_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        items[i] = args[n_args + 2 * k + 1];
    }
    ((ql_obj_base_t *)QL_OBJ_TO_PTR(tuple))->type = type;
    return tuple;
}

ql_obj_type_t *ql_obj_new_namedtuple_base(size_t n, const ql_obj_t *fields) {
    // One block holds the type record, its eight slots, the field count and the names; three
    // fields need 6 bytes for the names.
    ql_obj_type_t *type = (ql_obj_type_t *)m_malloc0(QL_NAMEDTUPLE_FIELDS_OFFSET + sizeof(ql_namedtuple_fields_t) +
                                                     n * sizeof(uint16_t));
    memset(type, 0, QL_NAMEDTUPLE_FIELDS_OFFSET);
    ql_namedtuple_fields_t *f = ql_obj_namedtuple_fields(type);
    f->n_fields = n;
    for (size_t i = 0; i < n; i++) {
        f->fields[i] = ql_obj_str_get_qstr(fields[i]);
    }
    return type;
}

// The whitespace-separated names of a string, as a list.
static ql_obj_t split_names(ql_obj_t text) {
    size_t len;
    const byte *data = ql_obj_str_get_data(text, &len);
    ql_obj_t names = ql_obj_new_list(0, nullptr);
    size_t i = 0;
    while (i < len) {
        if (unichar_isspace(data[i])) {
            i++;
            continue;
        }
        size_t start = i;
        // Runs to the next space or the end of the text. For " ab c" the first name starts at 1
        // and stops at 3, giving length 2. Text of spaces alone gives an empty list.
        while (i < len && !unichar_isspace(data[i])) {
            i++;
        }
        ql_obj_list_append(names, ql_obj_new_qstr(qstr_from_strn((const char *)data + start, i - start)));
    }
    return names;
}

static ql_obj_t namedtuple_new_type(ql_obj_t name, ql_obj_t fields_in) {
    ql_obj_t fields = fields_in;
    if (ql_obj_is_str(fields)) {
        fields = split_names(fields);
    }
    size_t n;
    ql_obj_t *items;
    ql_obj_get_array(fields, &n, &items);
    ql_obj_type_t *type = ql_obj_new_namedtuple_base(n, items);
    type->base.type = &ql_type_type;
    type->flags = QL_TYPE_FLAG_EQ_OTHER_TYPES;
    type->name = ql_obj_str_get_qstr(name);
    // The last argument is the position in the slot area, so each must be distinct and below
    // eight. Adding a slot means raising QL_NAMEDTUPLE_SLOT_COUNT too, or it would overwrite the
    // field names.
    QL_OBJ_TYPE_SET_SLOT(type, make_new, namedtuple_make_new, 0);
    QL_OBJ_TYPE_SET_SLOT(type, print, namedtuple_print, 1);
    QL_OBJ_TYPE_SET_SLOT(type, unary_op, ql_obj_tuple_unary_op, 2);
    QL_OBJ_TYPE_SET_SLOT(type, binary_op, ql_obj_tuple_binary_op, 3);
    QL_OBJ_TYPE_SET_SLOT(type, attr, namedtuple_attr, 4);
    QL_OBJ_TYPE_SET_SLOT(type, subscr, ql_obj_tuple_subscr, 5);
    QL_OBJ_TYPE_SET_SLOT(type, iter, ql_obj_tuple_getiter, 6);
    QL_OBJ_TYPE_SET_SLOT(type, parent, &ql_type_tuple, 7);
    static_assert(QL_NAMEDTUPLE_SLOT_COUNT == 8);
    return QL_OBJ_FROM_PTR(type);
}
QL_DEFINE_CONST_FUN_OBJ_2(ql_namedtuple_obj, namedtuple_new_type);
