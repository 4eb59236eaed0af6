#include "py/map.h"

#include <string.h>

#include "py/mem.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/state.h"

ql_map_cache_entry_t ql_map_cache[QL_MAP_CACHE_SIZE];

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

// Names known at build time have their hashes in two flash arrays, and
// names made by the program are mostly in the newest pool: both are read
// here without the walk over the pools.
size_t name_hash(qstr q) {
    if (q < QL_QSTRnumber_of_static) {
        return ql_qstr_const_hashes_static[q];
    }
    if (q < QL_QSTRnumber_of) {
        return ql_qstr_const_hashes[q - QL_QSTRnumber_of_static];
    }
    const qstr_pool_t *newest = QL_STATE_VM(last_pool);
    if (q >= newest->total_prev_len) {
        return newest->hashes[q - newest->total_prev_len];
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

// The key a hash-table probe looks for, with what its comparisons need
// worked out once.  An int or a str key meets mostly ints and strs along
// its path, and those comparisons need no call: an int equals no str and
// no other int, a str equals a str of the same text (a qstr or an exact
// str record) and no int.  Anything else is compared in full, with the
// slot's key on the left as always.
enum class key_class_t : uint8_t { SMALL_INT, STR, OTHER };

struct probe_key_t {
    ql_obj_t key;
    key_class_t cls;
    bool compare_only_ptrs;
    size_t hash;       // STR: the stored hash, 0 when unknown
    size_t len;        // STR record: the text (a qstr's is read when needed)
    const byte *data;
};

probe_key_t probe_key(ql_obj_t key, bool compare_only_ptrs) {
    probe_key_t k = {key, key_class_t::OTHER, compare_only_ptrs, 0, 0, nullptr};
    if (ql_obj_is_small_int(key)) {
        k.cls = key_class_t::SMALL_INT;
    } else if (ql_obj_is_qstr(key)) {
        k.cls = key_class_t::STR;
        if (!compare_only_ptrs) {
            k.hash = name_hash(ql_obj_qstr_value(key));
        }
    } else if (ql_obj_is_exact_type(key, &ql_type_str)) {
        const ql_obj_str_t *str = (const ql_obj_str_t *)QL_OBJ_TO_PTR(key);
        k.cls = key_class_t::STR;
        k.hash = str->hash;
        k.len = str->len;
        k.data = str->data;
    }
    return k;
}

// Whether a text equals the key's; hashes of 0 are unknown and prove nothing.
bool text_matches(const probe_key_t &k, size_t hash, size_t len, const byte *data) {
    if (hash != 0 && k.hash != 0 && hash != k.hash) {
        return false;
    }
    size_t key_len = k.len;
    const byte *key_data = k.data;
    if (ql_obj_is_qstr(k.key)) {
        key_data = qstr_data(ql_obj_qstr_value(k.key), &key_len);
    }
    return len == key_len && memcmp(data, key_data, len) == 0;
}

bool probe_key_matches(ql_obj_t slot_key, const probe_key_t &k) {
    if (slot_key == k.key) {
        return true;
    }
    if (k.compare_only_ptrs) {
        return false;
    }
    switch (k.cls) {
        case key_class_t::SMALL_INT:
            if (ql_obj_is_small_int(slot_key) || ql_obj_is_qstr(slot_key) ||
                ql_obj_is_exact_type(slot_key, &ql_type_str)) {
                return false;
            }
            break;
        case key_class_t::STR:
            if (ql_obj_is_small_int(slot_key)) {
                return false;
            }
            if (ql_obj_is_qstr(slot_key)) {
                if (ql_obj_is_qstr(k.key)) {
                    return false;
                }
                qstr q = ql_obj_qstr_value(slot_key);
                size_t len;
                const byte *data = qstr_data(q, &len);
                return text_matches(k, name_hash(q), len, data);
            }
            if (ql_obj_is_exact_type(slot_key, &ql_type_str)) {
                const ql_obj_str_t *str = (const ql_obj_str_t *)QL_OBJ_TO_PTR(slot_key);
                return text_matches(k, str->hash, str->len, str->data);
            }
            break;
        case key_class_t::OTHER:
            return keys_match(slot_key, k.key, false);
    }
    return ql_obj_equal(slot_key, k.key);
}

// Where a probe starts.  Tables of up to 256 slots keep the positions
// they have always had, and with them the order in which a small dict
// lists its keys: a hash below 256 (every string's hash and the small ints)
// is its own position modulo the size, and a larger hash is scrambled
// first, since small ints hash to themselves and a run of consecutive int
// keys would otherwise fill one run of slots that every miss landing in it
// walks to its end.  A larger table takes the high bits of a
// multiplication for large hashes, which spreads consecutive values evenly
// over the whole table, and spreads the 256 small values evenly over it
// instead of leaving them all in its first 256 slots, where the strings of
// a big dict would form one long run that every lookup walks.  Only the
// position depends on the hash, never anything else about the key, so keys
// that are equal (and hash equally) still meet; hash() itself is untouched.
size_t probe_start(size_t hash, size_t alloc) {
    if (alloc > 256) {
        if (hash < 256) {
            return (size_t)(((uint64_t)hash * alloc) >> 8);
        }
        return (size_t)(((uint64_t)(uint32_t)(hash * 0x9E3779B1u) * alloc) >> 32);
    }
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
            ++ql_map_removals;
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

// A name (qstr key) in a hash table of names, found, added or removed: the
// probe compares words only.  Tables that also hold other keys take the
// general path.
ql_map_elem_t *lookup_name_hashed(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind) {
    bool adding = kind & QL_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    if (map->alloc == 0) {
        if (!adding) {
            return nullptr;
        }
        ql_map_rehash(map);
    }
    for (;;) {
        ql_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t pos = probe_start(name_hash(ql_obj_qstr_value(key)), alloc);
        size_t free = NO_SLOT;
        for (size_t n = alloc; n-- > 0;) {
            ql_obj_t slot_key = table[pos].key;
            if (slot_key == key) {
                if (kind & QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    --map->used;
                    ++ql_map_removals;
                    table[pos].key = removed_marker(table[pos + 1 == alloc ? 0 : pos + 1].key);
                }
                return &table[pos];
            }
            if (slot_key == QL_OBJ_VOID) {
                if (!adding) {
                    return nullptr;
                }
                return take_slot(map, &table[free != NO_SLOT ? free : pos], key);
            }
            if (slot_key == QL_OBJ_SIGNAL && free == NO_SLOT) {
                free = pos;
            }
            if (++pos == alloc) {
                pos = 0;
            }
        }
        if (!adding) {
            return nullptr;
        }
        if (free != NO_SLOT) {
            return take_slot(map, &table[free], key);
        }
        ql_map_rehash(map);
    }
}

ql_map_elem_t *lookup_hashed(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind, bool compare_only_ptrs) {
    bool adding = kind & QL_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    if (map->alloc == 0 && !adding) {
        return nullptr;
    }
    // Hash first: an unhashable key raises before the table changes.
    size_t hash = key_hash(key);
    if (map->alloc == 0) {
        ql_map_rehash(map);
    }
    probe_key_t k = probe_key(key, compare_only_ptrs);
    for (;;) {
        probe_t found = probe(map->table, map->alloc, hash, [&](const ql_map_elem_t &slot) {
            return slot.key;
        }, [&](ql_obj_t slot_key) {
            return probe_key_matches(slot_key, k);
        });
        if (found.match != NO_SLOT) {
            ql_map_elem_t *slot = &map->table[found.match];
            if (kind & QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
                --map->used;
                ++ql_map_removals;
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

constexpr size_t SMALL_HASH_TABLE = 6;

__attribute__((noinline)) ql_map_elem_t *lookup_uncached(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind) {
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
    if (compare_only_ptrs && ql_obj_is_qstr(key) && kind != QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND) {
        return lookup_name_hashed(map, key, kind);
    }
    return lookup_hashed(map, key, kind, compare_only_ptrs);
}

// A cache miss: the search, and the slot remembered for the next time.
__attribute__((noinline)) ql_map_elem_t *lookup_and_remember(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind) {
    ql_map_elem_t *slot = lookup_uncached(map, key, kind);
    if (slot != nullptr) {
        ql_map_cache_entry_t *entry = ql_map_cache_entry(map->table, key); // an added key may have moved the table
        entry->table = map->table;
        entry->key = key;
        entry->index = (size_t)(slot - map->table);
    }
    return slot;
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
    ++ql_map_removals;
    if (!map->is_fixed) {
        m_del(ql_map_elem_t, map->table, map->alloc);
    }
    map->used = 0;
    map->alloc = 0;
}

void ql_map_clear(ql_map_t *map) {
    ++ql_map_removals;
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
    // Most lookups are names.  Small hash tables of names (instance
    // attributes, most classes) find a name, or learn it is absent, in a
    // probe or two, and come and go too fast to be worth remembering: they
    // are probed right here.  The cache is for the arrays searched linearly
    // and for larger tables (globals, big classes), whose names collide in
    // the 8-bit hash.  A store finds the name's existing slot the same way
    // (stores to globals and class attributes repeat as much as loads); a
    // removal always searches.
    if (!ql_obj_is_qstr(key) || (kind & QL_MAP_LOOKUP_REMOVE_IF_FOUND)) {
        return lookup_uncached(map, key, kind);
    }
    ql_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    if (!map->is_ordered && alloc <= SMALL_HASH_TABLE) {
        if (kind != QL_MAP_LOOKUP || alloc == 0 || !map->all_keys_are_qstrs) {
            return lookup_uncached(map, key, kind);
        }
        // No deleted marker ends a probe and a full cycle means absent,
        // as in the general search.
        size_t pos = name_hash(ql_obj_qstr_value(key)) % alloc;
        for (size_t n = alloc; n-- > 0;) {
            ql_obj_t slot_key = table[pos].key;
            if (slot_key == key) {
                return &table[pos];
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
    ql_map_elem_t *slot = ql_map_lookup_cached(map, key);
    if (slot != nullptr) {
        return slot;
    }
    return lookup_and_remember(map, key, kind);
}

ql_map_elem_t *ql_map_lookup_remembered(ql_map_t *map, ql_obj_t key, ql_map_lookup_kind_t kind) {
    return lookup_and_remember(map, key, kind);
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
