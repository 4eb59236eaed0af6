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

// How many times a key has left a map (removal, popitem, clear) since
// start-up; a collection and a restart of the runtime count too, since
// they may free maps and make others in their place.  Code that remembers that a name is absent from a map, or in
// which of several maps it is first found, trusts the memory only while
// this count and each map's table and number of entries are unchanged:
// without removals, keys are only ever added, each taking a slot.
extern uint64_t ql_map_removals;

// The size a hash table grows to from at least n slots.
size_t ql_map_grown_alloc(size_t n);

// Lookups of names (qstr keys) repeat: the same global, builtin or method
// is looked up in the same table again and again, and method tables and the
// builtins are arrays searched linearly.  A small direct-mapped cache
// remembers where ql_map_lookup last found a name in such a table (small
// hash tables are probed directly and not remembered).  It owns nothing and
// is never trusted: an entry is used only when the map's table is the one
// remembered, the slot is still inside the table's live part and holds the
// very key word, which (keys being unique in a map) is then the entry.
// Tables that moved, shrank, were freed or were reused simply miss.
struct ql_map_cache_entry_t {
    const ql_map_elem_t *table;
    ql_obj_t key;
    size_t index;
};

constexpr size_t QL_MAP_CACHE_SIZE = 128;
extern ql_map_cache_entry_t ql_map_cache[QL_MAP_CACHE_SIZE];

inline ql_map_cache_entry_t *ql_map_cache_entry(const ql_map_elem_t *table, ql_obj_t key) {
    uintptr_t t = (uintptr_t)table;
    return &ql_map_cache[((key >> 4) ^ (t >> 4) ^ (t >> 11)) & (QL_MAP_CACHE_SIZE - 1)];
}

// The slot of a name as the cache remembers it, or null when the cache
// cannot tell (then ql_map_lookup decides).  Inline for the name lookups
// of the interpreter loop, which run more than any other.
inline ql_map_elem_t *ql_map_lookup_cached(const ql_map_t *map, ql_obj_t key) {
    ql_map_elem_t *table = map->table;
    const ql_map_cache_entry_t *entry = ql_map_cache_entry(table, key);
    if (entry->table == table && entry->key == key) {
        size_t i = entry->index;
        if (i < (map->is_ordered ? map->used : map->alloc) && table[i].key == key) {
            return &table[i];
        }
    }
    return nullptr;
}

// ql_map_lookup of a name (a qstr key; not a removal) after
// ql_map_lookup_cached missed, remembering the slot found even in a small
// hash table: the globals and locals that the interpreter loop reads and
// writes by name live long and are hit again and again.
ql_map_elem_t *ql_map_lookup_remembered(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind);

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
