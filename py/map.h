// Maps and sets: the key-value table behind dictionaries, module globals,
// class and instance attributes, keyword arguments and the constant method
// tables, and the hash set behind set and frozenset.
//
// A map is either an open-addressing hash table with linear probing or an
// array in insertion order that is searched linearly (is_ordered).  A slot's
// key is QL_OBJ_VOID (never used), QL_OBJ_SIGNAL (deleted; hash tables only)
// or a live key; in an ordered map the live entries are exactly slots
// 0 ... used-1.  A hash table grows only when a probe finds no free slot at
// all; removal leaves a deleted marker only when the next slot is in use, so
// chains do not collect markers needlessly.
//
// While all_keys_are_qstrs holds, a key can only match a key with the same
// object word, or a str object with the same text: lookups of anything else
// fail at once, and qstr keys are compared as words.
//
// A fixed map (is_fixed) wraps a table that someone else owns, usually a
// constant array in flash: it is only ever looked up, never changed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct ql_map_elem_t {
    ql_obj_t key;
    ql_obj_t value;
};

// Constant tables in flash have the same two words; a fixed map points at
// them without copying.
using ql_rom_map_elem_t = ql_map_elem_t;

struct ql_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    ql_map_elem_t *table;
};

enum ql_map_lookup_kind_t : uint8_t {
    QL_MAP_LOOKUP = 0,
    QL_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    QL_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3, // sets only
};

// A fixed, ordered, all-qstr map over a constant table.
#define QL_DEFINE_CONST_MAP(map_name, table_name)                                            \
    const ql_map_t map_name = {1, 1, 1, sizeof(table_name) / sizeof(ql_rom_map_elem_t),      \
        sizeof(table_name) / sizeof(ql_rom_map_elem_t), const_cast<ql_map_elem_t *>(table_name)}

// Whether a slot of a hash table holds a live entry.
inline bool ql_map_slot_is_filled(const ql_map_elem_t *slot) {
    return slot->key != QL_OBJ_VOID && slot->key != QL_OBJ_SIGNAL;
}

void ql_map_init(ql_map_t *map, size_t n);
void ql_map_init_fixed_table(ql_map_t *map, size_t n, const ql_rom_map_elem_t *table);
void ql_map_deinit(ql_map_t *map);
void ql_map_clear(ql_map_t *map);
void ql_map_rehash(ql_map_t *map);
// The slot of key, or null.  A slot added by ADD_IF_NOT_FOUND has value
// QL_OBJ_VOID for the caller to fill; a slot returned by REMOVE_IF_FOUND no
// longer belongs to the map but still holds the removed value.
ql_map_elem_t *ql_map_lookup(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind);

// The size a hash table grows to from at least n slots.
size_t ql_map_grown_alloc(size_t n);

struct ql_set_t {
    size_t alloc;
    size_t used;
    ql_obj_t *table; // QL_OBJ_VOID empty, QL_OBJ_SIGNAL deleted
};

void ql_set_init(ql_set_t *set, size_t n);
void ql_set_rehash(ql_set_t *set);
// Kind bit 0 adds a missing item, bit 1 removes a present one (so 3 toggles
// membership).  Returns the element found (also when removed), the item
// when added, null when absent and not added.
ql_obj_t ql_set_lookup(ql_set_t *set, ql_obj_t item, ql_map_lookup_kind_t kind);
ql_obj_t ql_set_remove_first(ql_set_t *set);
void ql_set_clear(ql_set_t *set);
