#include "py/map.h"

#include <string.h>

#include "py/mem.h"
#include "py/obj.h"
#include "py/qstr.h"

namespace {

// Hash-table sizes: up to 12 slots in steps of two, then primes about a
// third apart.
constexpr uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167,
    223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243,
    10861, 16273, 24407, 36607, 54907,
};
static_assert(sizeof(hash_allocation_sizes) / sizeof(hash_allocation_sizes[0]) == 34);

constexpr size_t ORDERED_GROWTH = 4;

// Names known at build time have their hashes in two flash arrays, read
// here without the walk over the pools.
size_t name_hash(qstr q) {
    if (q < QL_QSTRnumber_of_static) {
        return ql_qstr_const_hashes_static[q];
    }
    if (q < QL_QSTRnumber_of) {
        return ql_qstr_const_hashes[q - QL_QSTRnumber_of_static];
    }
    return qstr_hash(q);
}

// The stored hash of a str (a qstr or an exact str object), 0 for other
// objects and for a str whose hash was not stored.
size_t string_hash(ql_obj_t o) {
    if (ql_obj_is_qstr(o)) {
        return name_hash(ql_obj_qstr_value(o));
    }
    if (ql_obj_is_exact_type(o, &ql_type_str)) {
        return ((const ql_obj_str_t *)QL_OBJ_TO_PTR(o))->hash;
    }
    return 0;
}

size_t key_hash(ql_obj_t key) {
    if (ql_obj_is_qstr(key)) {
        return name_hash(ql_obj_qstr_value(key));
    }
    return (size_t)ql_obj_small_int_value(ql_obj_hash(key));
}

// Two distinct small ints are never equal, nor two distinct qstrs: only
// other pairs need the full comparison.
bool keys_match(ql_obj_t slot_key, ql_obj_t key, bool compare_only_ptrs) {
    if (slot_key == key) {
        return true;
    }
    if (compare_only_ptrs || (ql_obj_is_small_int(slot_key) && ql_obj_is_small_int(key)) ||
        (ql_obj_is_qstr(slot_key) && ql_obj_is_qstr(key))) {
        return false;
    }
    // Strings with different hashes differ: a probe chain of strings is
    // mostly dismissed on the stored hashes.
    size_t slot_hash = string_hash(slot_key), key_hash = string_hash(key);
    if (slot_hash != 0 && key_hash != 0 && slot_hash != key_hash) {
        return false;
    }
    return ql_obj_equal(slot_key, key);
}

// Where a probe starts.  Small ints hash to themselves, so a run of
// consecutive int keys would fill one run of slots and every miss landing
// in it would walk to its end; hashes of 256 and beyond are scrambled
// before the modulo to break such runs up.  Below 256 (every string's
// hash and the small ints) the hash is the position, so small tables keep
// their order.  Only the position changes: hash() is untouched.
size_t probe_start(size_t hash, size_t alloc) {
    if (hash >= 256) {
        hash *= 0x9E3779B1u;
        hash ^= hash >> 15;
    }
    return hash % alloc;
}

// A removed hash-table slot becomes free again when no probe chain can
// continue past it, that is when the next slot is free.
ql_obj_t removed_marker(ql_obj_t next_key) {
    return next_key == QL_OBJ_VOID ? QL_OBJ_VOID : QL_OBJ_SIGNAL;
}

constexpr size_t NO_SLOT = SIZE_MAX;

// Where a key is in a hash table, or where it would go: the first deleted
// slot on its probe path, else the empty slot that ends the path.  A full
// cycle without a match or a free slot leaves both at NO_SLOT.
struct probe_t {
    size_t match;
    size_t free;
};

template <typename Slot, typename KeyOf, typename Matches>
probe_t probe(const Slot *table, size_t alloc, size_t hash, KeyOf key_of, Matches matches) {
    probe_t found = {NO_SLOT, NO_SLOT};
    size_t start = probe_start(hash, alloc);
    size_t pos = start;
    do {
        ql_obj_t slot_key = key_of(table[pos]);
        if (slot_key == QL_OBJ_VOID) {
            if (found.free == NO_SLOT) {
                found.free = pos;
            }
            return found;
        }
        if (slot_key == QL_OBJ_SIGNAL) {
            if (found.free == NO_SLOT) {
                found.free = pos;
            }
        } else if (matches(slot_key)) {
            found.match = pos;
            return found;
        }
        if (++pos == alloc) {
            pos = 0;
        }
    } while (pos != start);
    return found;
}

ql_map_elem_t *take_slot(ql_map_t *map, ql_map_elem_t *slot, ql_obj_t key) {
    ++map->used;
    slot->key = key;
    slot->value = QL_OBJ_VOID;
    if (!ql_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

ql_map_elem_t *lookup_ordered(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind, bool compare_only_ptrs) {
    for (size_t i = 0; i < map->used; ++i) {
        ql_map_elem_t *slot = &map->table[i];
        if (!keys_match(slot->key, key, compare_only_ptrs)) {
            continue;
        }
        if (kind & QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // Close the gap; the removed pair goes just past the new end,
            // where the caller reads its value.
            ql_obj_t value = slot->value;
            --map->used;
            memmove(slot, slot + 1, (map->used - i) * sizeof(*slot));
            slot = &map->table[map->used];
            slot->key = QL_OBJ_VOID;
            slot->value = value;
        }
        return slot;
    }
    if (!(kind & QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t alloc = map->alloc + ORDERED_GROWTH;
        map->table = m_renew(ql_map_elem_t, map->table, alloc);
        memset(&map->table[map->alloc], 0, ORDERED_GROWTH * sizeof(ql_map_elem_t));
        map->alloc = alloc;
    }
    return take_slot(map, &map->table[map->used], key);
}

ql_map_elem_t *lookup_hashed(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind, bool compare_only_ptrs) {
    bool adding = kind & QL_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    if (map->alloc == 0 && !adding) {
        return nullptr;
    }
    if (kind == QL_MAP_LOOKUP && compare_only_ptrs) {
        // A name in a table of names: only the words are compared.
        const ql_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t pos = probe_start(key_hash(key), alloc);
        for (size_t n = alloc; n-- > 0;) {
            ql_obj_t slot_key = table[pos].key;
            if (slot_key == key) {
                return &map->table[pos];
            }
            if (slot_key == QL_OBJ_VOID) {
                return nullptr;
            }
            if (++pos == alloc) {
                pos = 0;
            }
        }
        return nullptr;
    }
    // Hash first: an unhashable key raises before the table changes.
    size_t hash = key_hash(key);
    if (map->alloc == 0) {
        ql_map_rehash(map);
    }
    for (;;) {
        probe_t found = probe(map->table, map->alloc, hash, [&](const ql_map_elem_t &slot) {
            return slot.key;
        }, [&](ql_obj_t slot_key) {
            return keys_match(slot_key, key, compare_only_ptrs);
        });
        if (found.match != NO_SLOT) {
            ql_map_elem_t *slot = &map->table[found.match];
            if (kind & QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
                --map->used;
                slot->key = removed_marker(map->table[(found.match + 1) % map->alloc].key);
            }
            return slot;
        }
        if (!adding) {
            return nullptr;
        }
        if (found.free != NO_SLOT) {
            return take_slot(map, &map->table[found.free], key);
        }
        ql_map_rehash(map);
    }
}

// Lookups of names (qstr keys) repeat: the same builtin or method is
// looked up in the same table again and again, and method tables and the
// builtins are arrays searched linearly.  A small direct-mapped cache
// remembers where a name was last found in such a table.  It owns nothing and
// is never trusted: an entry is used only when the map's table is the one
// remembered, the slot is still inside the table's live part and holds
// the very key word, which (keys being unique in a map) is then the entry.
// Tables that moved, shrank, were freed or were reused simply miss.
struct lookup_cache_entry_t {
    const ql_map_elem_t *table;
    ql_obj_t key;
    size_t index;
};

constexpr size_t LOOKUP_CACHE_SIZE = 128;
constexpr size_t SMALL_HASH_TABLE = 6;
lookup_cache_entry_t lookup_cache[LOOKUP_CACHE_SIZE];

lookup_cache_entry_t *cache_entry(const ql_map_elem_t *table, ql_obj_t key) {
    uintptr_t t = (uintptr_t)table;
    return &lookup_cache[((key >> 4) ^ (t >> 4) ^ (t >> 11)) & (LOOKUP_CACHE_SIZE - 1)];
}

ql_map_elem_t *lookup_uncached(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind) {
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !ql_obj_is_qstr(key)) {
        if (ql_obj_is_exact_type(key, &ql_type_str)) {
            compare_only_ptrs = false; // may equal a qstr key with the same text
        } else if (!(kind & QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr; // nothing but a string can be present
        }
    }
    if (map->is_ordered) {
        return lookup_ordered(map, key, kind, compare_only_ptrs);
    }
    return lookup_hashed(map, key, kind, compare_only_ptrs);
}

} // namespace

size_t ql_map_grown_alloc(size_t n) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= n) {
            return size;
        }
    }
    return (n + n / 2) | 1;
}

void ql_map_init(ql_map_t *map, size_t n) {
    map->table = n > 0 ? m_new0(ql_map_elem_t, n) : nullptr;
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void ql_map_init_fixed_table(ql_map_t *map, size_t n, const ql_rom_map_elem_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = const_cast<ql_map_elem_t *>(table);
}

void ql_map_deinit(ql_map_t *map) {
    if (!map->is_fixed) {
        m_del(ql_map_elem_t, map->table, map->alloc);
    }
    map->used = 0;
    map->alloc = 0;
}

void ql_map_clear(ql_map_t *map) {
    if (!map->is_fixed) {
        m_del(ql_map_elem_t, map->table, map->alloc);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

void ql_map_rehash(ql_map_t *map) {
    size_t old_alloc = map->alloc;
    ql_map_elem_t *old_table = map->table;
    size_t new_alloc = ql_map_grown_alloc(old_alloc + 1);
    // Allocate before changing anything: a MemoryError leaves the map intact.
    ql_map_elem_t *new_table = m_new0(ql_map_elem_t, new_alloc);
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    for (size_t i = 0; i < old_alloc; ++i) {
        if (ql_map_slot_is_filled(&old_table[i])) {
            ql_map_lookup(map, old_table[i].key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
        }
    }
    m_del(ql_map_elem_t, old_table, old_alloc);
}

ql_map_elem_t *ql_map_lookup(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind) {
    // Small hash tables (instance attributes) find a name in a probe or
    // two and come and go too fast to be worth remembering; the cache is
    // for the arrays searched linearly and for larger tables (globals,
    // classes), whose names collide in the 8-bit hash.  A store finds the
    // name's existing slot the same way (stores to globals and class
    // attributes repeat as much as loads); a removal always searches.
    if ((kind & QL_MAP_LOOKUP_REMOVE_IF_FOUND) || !ql_obj_is_qstr(key) ||
        (!map->is_ordered && map->alloc <= SMALL_HASH_TABLE)) {
        return lookup_uncached(map, key, kind);
    }
    lookup_cache_entry_t *entry = cache_entry(map->table, key);
    if (entry->table == map->table && entry->key == key) {
        if (entry->index < (map->is_ordered ? map->used : map->alloc) && map->table[entry->index].key == key) {
            return &map->table[entry->index];
        }
    }
    ql_map_elem_t *slot = lookup_uncached(map, key, kind);
    if (slot != nullptr) {
        entry = cache_entry(map->table, key); // an added key may have moved the table
        entry->table = map->table;
        entry->key = key;
        entry->index = (size_t)(slot - map->table);
    }
    return slot;
}

void ql_set_init(ql_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n > 0 ? m_new0(ql_obj_t, n) : nullptr;
}

void ql_set_rehash(ql_set_t *set) {
    size_t old_alloc = set->alloc;
    ql_obj_t *old_table = set->table;
    size_t new_alloc = ql_map_grown_alloc(old_alloc + 1);
    ql_obj_t *new_table = m_new0(ql_obj_t, new_alloc);
    set->alloc = new_alloc;
    set->used = 0;
    set->table = new_table;
    for (size_t i = 0; i < old_alloc; ++i) {
        if (old_table[i] != QL_OBJ_VOID && old_table[i] != QL_OBJ_SIGNAL) {
            ql_set_lookup(set, old_table[i], QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    m_del(ql_obj_t, old_table, old_alloc);
}

ql_obj_t ql_set_lookup(ql_set_t *set, ql_obj_t item, ql_map_lookup_kind_t kind) {
    bool adding = kind & QL_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    if (set->alloc == 0 && !adding) {
        return QL_OBJ_VOID;
    }
    size_t hash = (size_t)ql_obj_small_int_value(ql_obj_hash(item));
    if (set->alloc == 0) {
        ql_set_rehash(set);
    }
    for (;;) {
        probe_t found = probe(set->table, set->alloc, hash, [](ql_obj_t slot) {
            return slot;
        }, [&](ql_obj_t element) {
            return element == item || ql_obj_equal(element, item);
        });
        if (found.match != NO_SLOT) {
            ql_obj_t element = set->table[found.match];
            if (kind & QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
                --set->used;
                set->table[found.match] = removed_marker(set->table[(found.match + 1) % set->alloc]);
            }
            return element;
        }
        if (!adding) {
            return QL_OBJ_VOID;
        }
        if (found.free != NO_SLOT) {
            set->table[found.free] = item;
            ++set->used;
            return item;
        }
        ql_set_rehash(set);
    }
}

ql_obj_t ql_set_remove_first(ql_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        ql_obj_t item = set->table[pos];
        if (item != QL_OBJ_VOID && item != QL_OBJ_SIGNAL) {
            --set->used;
            set->table[pos] = removed_marker(set->table[(pos + 1) % set->alloc]);
            return item;
        }
    }
    return QL_OBJ_VOID;
}

void ql_set_clear(ql_set_t *set) {
    m_del(ql_obj_t, set->table, set->alloc);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
