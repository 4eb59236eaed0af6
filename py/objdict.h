// Dictionaries: dict and OrderedDict, and the views of their items, keys
// and values.
//
// A dict is a record holding a map: a hash table for dict, an array in
// insertion order for OrderedDict (same record, is_ordered set).  Every
// operation on a dict also accepts an instance of a Python class derived
// from dict or OrderedDict and works on its native part.  Constant dicts
// in flash (module globals, method tables) are fixed, ordered maps whose
// keys are all qstrs.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ql_obj_dict_t {
    ql_obj_base_t base;
    ql_map_t map;
};

extern const ql_obj_type_t ql_type_dict;
extern const ql_obj_type_t ql_type_ordereddict;

// A constant dict over a constant table of ql_rom_map_elem_t.
#define QL_DEFINE_CONST_DICT(dict_name, table_name)                                            \
    const ql_obj_dict_t dict_name = {{&ql_type_dict},                                         \
        {1, 1, 1, sizeof(table_name) / sizeof(ql_rom_map_elem_t), sizeof(table_name) / sizeof(ql_rom_map_elem_t), \
            const_cast<ql_map_elem_t *>(table_name)}}

// A new dict with room for n entries.
ql_obj_t ql_obj_new_dict(size_t n);
void ql_obj_dict_init(ql_obj_dict_t *dict, size_t n);
size_t ql_obj_dict_len(ql_obj_t self);
// The value under key; KeyError when absent.
ql_obj_t ql_obj_dict_get(ql_obj_t self, ql_obj_t key);
// Both return self; store raises TypeError on a fixed dict, delete also
// KeyError when the key is absent.
ql_obj_t ql_obj_dict_store(ql_obj_t self, ql_obj_t key, ql_obj_t value);
ql_obj_t ql_obj_dict_delete(ql_obj_t self, ql_obj_t key);
// A new dict of the same type with a copy of the table.
ql_obj_t ql_obj_dict_copy(ql_obj_t self);
// A dict or an OrderedDict itself (not an instance of a derived class).
bool ql_obj_is_dict_or_ordereddict(ql_obj_t o);
// The dict record of a dict, an OrderedDict or the native part of an
// instance of a class derived from either; null for anything else.
ql_obj_dict_t *ql_obj_dict_native(ql_obj_t o);
// The next live slot at or after *cur, advancing *cur past it; null at
// the end.  In insertion order for an OrderedDict, table order otherwise.
ql_map_elem_t *ql_obj_dict_next(ql_obj_dict_t *dict, size_t *cur);

// ---- views -----------------------------------------------------------------------

enum ql_dict_view_kind_t : uint8_t {
    QL_DICT_VIEW_ITEMS = 0,
    QL_DICT_VIEW_KEYS = 1,
    QL_DICT_VIEW_VALUES = 2,
};

struct ql_obj_dict_view_t {
    ql_obj_base_t base;
    ql_obj_dict_t *dict;
    ql_dict_view_kind_t kind;
};

// Holds the dict and a cursor only: changing the dict while iterating it
// is not guarded against.  Fits a ql_obj_iter_buf_t.
struct ql_obj_dict_view_it_t {
    ql_obj_base_t base;
    ql_dict_view_kind_t kind;
    ql_obj_dict_t *dict;
    size_t cur;
};

extern const ql_obj_type_t ql_type_dict_view;

ql_obj_t ql_obj_new_dict_view(ql_obj_dict_t *dict, ql_dict_view_kind_t kind);
// An iterator over dict of the given kind, in iter_buf when it is given.
ql_obj_t ql_obj_new_dict_view_it(ql_obj_dict_t *dict, ql_dict_view_kind_t kind, ql_obj_iter_buf_t *iter_buf);
