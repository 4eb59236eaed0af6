// Hash maps, ordered maps, fixed maps and sets.
#include "map_fixture.h"

#include <vector>

namespace map_test {
namespace {
// Counts each hash request and answers with the constant 7; every other operator is refused with
// QL_OBJ_VOID. The count shows whether a lookup hashed its key at all.
ql_obj_t counted_unary_op(ql_unary_op_t op, ql_obj_t self) {
    if (op != QL_UNARY_OP_HASH) {
        return QL_OBJ_VOID;
    }
    ++((counted_t *)QL_OBJ_TO_PTR(self))->hashes;
    return ql_obj_new_small_int(7);
}
QL_DEFINE_CONST_OBJ_TYPE(counted_type, QL_QSTR_, QL_TYPE_FLAG_NONE, unary_op, counted_unary_op);
} // namespace

// The caller owns the record, and the returned object points straight at it, so the record must
// outlive every use of the object.
ql_obj_t new_counted(counted_t *record) {
    record->base.type = &counted_type;
    record->hashes = 0;
    return QL_OBJ_FROM_PTR(record);
}
} // namespace map_test

namespace {

using map_test::small;

ql_obj_t q(qstr id) {
    return ql_obj_new_qstr(id);
}

// Writes through the slot that the lookup found or added, so storing a key that is already present
// replaces its value and leaves the count alone.
void store(ql_map_t *map, ql_obj_t key, ql_obj_t value) {
    ql_map_lookup(map, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

// QL_OBJ_VOID stands for a missing key, so the tests do not store it as a value.
ql_obj_t load(ql_map_t *map, ql_obj_t key) {
    ql_map_elem_t *slot = ql_map_lookup(map, key, QL_MAP_LOOKUP);
    return slot ? slot->value : QL_OBJ_VOID;
}

TEST_F(MapTest, HashTableGrowsOnlyWhenFullAlongTheSizeList) {
    ql_map_t map;
    ql_map_init(&map, 0);
    const size_t sizes[] = {2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389, 521};
    // Index of the size expected now. It moves at most one step per key, so a table that skipped a
    // size of the list would fail the comparison right after.
    size_t next = 0;
    for (ql_int_t k = 1; k <= 521; ++k) {
        store(&map, small(k * 7), small(k));
        if (map.alloc != sizes[next]) {
            ++next;
        }
        ASSERT_EQ(map.alloc, sizes[next]) << "after " << k << " keys";
        ASSERT_GE(map.alloc, (size_t)k);
    }
    EXPECT_EQ(map.used, 521u);
    // All keys are read back at the end, since every growth had to place the earlier ones anew in
    // a table of another size.
    for (ql_int_t k = 1; k <= 521; ++k) {
        ASSERT_EQ(load(&map, small(k * 7)), small(k));
    }
    // Twelve keys fill twelve slots; the thirteenth makes 17.
    ql_map_t twelve;
    ql_map_init(&twelve, 12);
    for (ql_int_t k = 0; k < 12; ++k) {
        store(&twelve, small(k), small(k));
    }
    EXPECT_EQ(twelve.alloc, 12u);
    store(&twelve, small(12), small(12));
    EXPECT_EQ(twelve.alloc, 17u);
    EXPECT_EQ(twelve.used, 13u);
    // Beyond the list: half as much again, odd.
    EXPECT_EQ(ql_map_grown_alloc(54908), (54908u + 54908u / 2) | 1);
}

TEST_F(MapTest, RemovalMarksOnlyWhereAChainContinues) {
    ql_map_t map;
    ql_map_init(&map, 12);
    // Small ints hash to themselves: key k sits in slot k % 12.
    for (ql_int_t k : {0, 12, 24, 5}) {
        store(&map, small(k), small(k + 100));
    }
    // Keys 0, 12 and 24 all start at slot 0 and so lie in slots 0, 1 and 2. Emptying slot 0
    // outright would end the probe there and lose the other two, hence the marker. The value stays
    // readable in the slot after its key is gone.
    ql_map_elem_t *removed = ql_map_lookup(&map, small(0), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->value, small(100)) << "the caller reads the removed value";
    EXPECT_EQ(map.table[0].key, QL_OBJ_SIGNAL) << "12 and 24 follow in the chain";
    EXPECT_EQ(load(&map, small(24)), small(124)) << "lookup probes past the marker";
    EXPECT_EQ(load(&map, small(0)), QL_OBJ_VOID);
    // Slot 6 is empty, so no chain runs through slot 5 and it can become truly empty again.
    ql_map_lookup(&map, small(5), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[5].key, QL_OBJ_VOID) << "nothing follows: no marker";
    EXPECT_EQ(map.used, 2u);
    // 77 % 12 is 5, the slot just emptied: the probe stops at once and the removal reports a miss
    // with null.
    EXPECT_EQ(ql_map_lookup(&map, small(77), QL_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
}

TEST_F(MapTest, FullTableReusesTheFirstMarkerOnThePath) {
    ql_map_t map;
    ql_map_init(&map, 12);
    for (ql_int_t k = 0; k < 12; ++k) {
        store(&map, small(k), small(k));
    }
    // Every slot is taken, so both removals have an occupied neighbour and leave markers. The
    // table now has two reusable slots but no empty one, and a probe for an absent key has to go
    // all the way round.
    ql_map_lookup(&map, small(3), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    ql_map_lookup(&map, small(7), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(map.table[3].key, QL_OBJ_SIGNAL);
    // 14 starts at slot 2 and probes through the marker at 3.
    store(&map, small(14), small(140));
    EXPECT_EQ(map.alloc, 12u) << "no growth while a marker is free";
    EXPECT_EQ(map.table[3].key, small(14));
    // 27 starts at slot 3 and finds no empty slot: it takes the marker at 7.
    store(&map, small(27), small(270));
    EXPECT_EQ(map.alloc, 12u);
    EXPECT_EQ(map.table[7].key, small(27));
    // Both markers are used up and twelve keys fill twelve slots, so this key forces the step to
    // 17.
    store(&map, small(99), small(990));
    EXPECT_EQ(map.alloc, 17u);
    for (ql_int_t k : {0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 14, 27, 99}) {
        EXPECT_NE(load(&map, small(k)), QL_OBJ_VOID) << k;
    }
    // Twelve keys less two removed plus three added makes 13. The growth must carry over the live
    // keys without counting anything twice.
    EXPECT_EQ(map.used, 13u);
}

TEST_F(MapTest, QstrOnlyMapsCompareWords) {
    ql_map_t map;
    ql_map_init(&map, 0);
    store(&map, q(QL_QSTR___dir__), small(1));
    store(&map, q(QL_QSTR__space_), small(2));
    EXPECT_TRUE(map.all_keys_are_qstrs);
    alignas(16) map_test::counted_t record;
    ql_obj_t counted = map_test::new_counted(&record);
    // While the flag is set, a key that is neither a qstr nor a string can be answered as absent
    // from its type alone. Both lookup and removal must take this short way, which the hash count
    // of zero confirms.
    EXPECT_EQ(ql_map_lookup(&map, counted, QL_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ql_map_lookup(&map, counted, QL_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(record.hashes, 0) << "a non-string key cannot be present: no hashing";
    EXPECT_EQ(ql_map_lookup(&map, small(5), QL_MAP_LOOKUP), nullptr);
    // A str object with a qstr's text finds the qstr entry.
    size_t len;
    const byte *text = qstr_data(QL_QSTR___dir__, &len);
    // A string record built by hand on the stack, with the same hash, length and text as the qstr.
    // It must match by content, although its object word differs from the stored key's.
    ql_obj_str_t str = {{&ql_type_str}, qstr_compute_hash(text, len), len, text};
    EXPECT_EQ(load(&map, QL_OBJ_FROM_PTR(&str)), small(1));
    // The first other key clears the flag; clearing sets it again.
    store(&map, small(5), small(3));
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_EQ(load(&map, small(5)), small(3));
    EXPECT_EQ(load(&map, q(QL_QSTR__space_)), small(2));
    // The small int 5 is still in the table, so recomputing the flag must give false again; a
    // rehash that just reset it to true would make key 5 unreachable.
    ql_map_rehash(&map);
    EXPECT_FALSE(map.all_keys_are_qstrs) << "rehash recomputes it";
    ql_map_clear(&map);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    EXPECT_EQ(map.alloc, 0u);
    EXPECT_EQ(map.table, nullptr);
}

TEST_F(MapTest, OrderedMapKeepsInsertionOrder) {
    ql_map_t map;
    ql_map_init(&map, 0);
    // Set while the map is still empty: the flag decides how entries are laid out, so it has to be
    // in place before the first store.
    map.is_ordered = 1;
    for (ql_int_t k : {30, 10, 20, 50, 40}) {
        store(&map, small(k), small(k + 1));
    }
    EXPECT_EQ(map.alloc, 8u) << "ordered maps grow by 4";
    // Removal closes the gap instead of leaving a marker: 20, 50 and 40 move from places 2 to 4
    // down to 1 to 3. The removed value is parked in place 4, where the caller can read it until
    // the next store.
    ql_map_elem_t *removed = ql_map_lookup(&map, small(10), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(removed, &map.table[4]) << "just past the new end";
    EXPECT_EQ(removed->key, QL_OBJ_VOID);
    EXPECT_EQ(removed->value, small(11));
    // A key that is removed and stored again counts as new and goes to the end, not back to its
    // old second place.
    store(&map, small(10), small(12));
    std::vector<ql_obj_t> keys;
    for (size_t i = 0; i < map.used; ++i) {
        keys.push_back(map.table[i].key);
    }
    EXPECT_EQ(keys, (std::vector<ql_obj_t>{small(30), small(20), small(50), small(40), small(10)}));
    EXPECT_EQ(load(&map, small(10)), small(12));
    EXPECT_EQ(ql_map_lookup(&map, small(99), QL_MAP_LOOKUP), nullptr);
}

const ql_rom_map_elem_t fixed_table[] = {
    {ql_obj_new_qstr(QL_QSTR___dir__), ql_obj_new_small_int(1)},
    {ql_obj_new_qstr(QL_QSTR__space_), ql_obj_new_small_int(2)},
    {ql_obj_new_qstr(QL_QSTR_), ql_obj_new_small_int(3)},
};
QL_DEFINE_CONST_MAP(fixed_map, fixed_table);

TEST_F(MapTest, FixedMapsWrapConstantTables) {
    EXPECT_TRUE(fixed_map.is_fixed && fixed_map.is_ordered && fixed_map.all_keys_are_qstrs);
    EXPECT_EQ(fixed_map.used, 3u);
    // The lookup function takes a non-const map, but plain QL_MAP_LOOKUP calls write nothing, so
    // the cast does no harm to the constant table.
    ql_map_t *map = const_cast<ql_map_t *>(&fixed_map);
    EXPECT_EQ(load(map, q(QL_QSTR_)), small(3));
    EXPECT_EQ(load(map, q(QL_QSTR___dir__)), small(1));
    EXPECT_EQ(load(map, small(1)), QL_OBJ_VOID);
    ql_map_t wrapped;
    // The count passed in bounds the search, not the array's own length: the third entry exists in
    // memory but is outside this map.
    ql_map_init_fixed_table(&wrapped, 2, fixed_table);
    EXPECT_EQ(load(&wrapped, q(QL_QSTR__space_)), small(2));
    EXPECT_EQ(load(&wrapped, q(QL_QSTR_)), QL_OBJ_VOID) << "only the first two entries";
    ql_map_deinit(&wrapped);
    EXPECT_EQ(fixed_table[0].value, small(1)) << "a fixed table is never freed or changed";
}

TEST_F(MapTest, GrowthFailureLeavesTheMapIntact) {
    ql_map_t map;
    ql_map_init(&map, 12);
    for (ql_int_t k = 0; k < 12; ++k) {
        store(&map, small(k), small(k));
    }
    heap_test::roots = {map.table};
    // With the heap locked the growth to 17 slots cannot allocate and raises a memory error. The
    // map must not change its size, count or table before the new table is in hand.
    gc_lock();
    EXPECT_TRUE(raises_memory_error([&] { store(&map, small(12), small(12)); }));
    gc_unlock();
    EXPECT_EQ(map.alloc, 12u);
    EXPECT_EQ(map.used, 12u);
    for (ql_int_t k = 0; k < 12; ++k) {
        EXPECT_EQ(load(&map, small(k)), small(k));
    }
}

TEST_F(MapTest, SetLookupKinds) {
    ql_set_t set;
    ql_set_init(&set, 0);
    EXPECT_EQ(ql_set_lookup(&set, small(1), QL_MAP_LOOKUP), QL_OBJ_VOID);
    for (ql_int_t k = 0; k < 40; ++k) {
        // A set lookup returns the element itself rather than a slot, whether it was just added or
        // already there.
        EXPECT_EQ(ql_set_lookup(&set, small(k), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND), small(k));
    }
    EXPECT_EQ(set.used, 40u);
    // The size steps are those of the hash maps: 37 slots hold 37 elements, and the 38th moves the
    // set to 47.
    EXPECT_EQ(set.alloc, 47u);
    EXPECT_EQ(ql_set_lookup(&set, small(3), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND), small(3));
    EXPECT_EQ(set.used, 40u) << "already present";
    EXPECT_EQ(ql_set_lookup(&set, small(3), QL_MAP_LOOKUP_REMOVE_IF_FOUND), small(3));
    EXPECT_EQ(ql_set_lookup(&set, small(3), QL_MAP_LOOKUP), QL_OBJ_VOID);
    // Kind 3 toggles membership.
    auto toggle = QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
    // 3 was removed above, so toggling adds it; 4 is present, so toggling removes it. The count
    // goes from 39 to 40 and back to 39.
    ql_set_lookup(&set, small(3), toggle);
    ql_set_lookup(&set, small(4), toggle);
    EXPECT_NE(ql_set_lookup(&set, small(3), QL_MAP_LOOKUP), QL_OBJ_VOID);
    EXPECT_EQ(ql_set_lookup(&set, small(4), QL_MAP_LOOKUP), QL_OBJ_VOID);
    EXPECT_EQ(set.used, 39u);
    // Emptying it element by element.
    size_t n = 0;
    // QL_OBJ_VOID ends the loop, as it can't be an element. The count of rounds shows that each
    // element came out exactly once.
    while (ql_set_remove_first(&set) != QL_OBJ_VOID) {
        ++n;
    }
    EXPECT_EQ(n, 39u);
    EXPECT_EQ(set.used, 0u);
    ql_set_clear(&set);
    EXPECT_EQ(set.alloc, 0u);
    // After the clear there is no table at all, and taking an element must cope with zero slots as
    // well.
    EXPECT_EQ(ql_set_remove_first(&set), QL_OBJ_VOID);
}

TEST_F(MapTest, SetRemovalMarkers) {
    ql_set_t set;
    ql_set_init(&set, 12);
    for (ql_int_t k : {1, 13, 25}) {
        ql_set_lookup(&set, small(k), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    // 1, 13 and 25 all start at slot 1 and lie in slots 1 to 3. Slot 3 is in use, so slot 2 gets a
    // marker and 25 stays reachable.
    ql_set_lookup(&set, small(13), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(set.table[2], QL_OBJ_SIGNAL);
    EXPECT_EQ(ql_set_lookup(&set, small(25), QL_MAP_LOOKUP), small(25));
    ql_set_lookup(&set, small(25), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(set.table[3], QL_OBJ_VOID);
    // 37 starts at slot 1, passes the marker at 2 and stops at the empty slot 3. Only then is it
    // known to be absent, and it goes into the marker, the earlier of the two.
    ql_set_lookup(&set, small(37), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(set.table[2], small(37)) << "the marker is reused";
}

} // namespace

// Name lookups may be answered from memory of where a name was found last;
// whatever happened to the table since, the answer must be the table's.
TEST_F(MapTest, RepeatedNameLookupsFollowTheTable) {
    const qstr names[] = {QL_QSTR___dir__, QL_QSTR__space_, QL_QSTR___init__, QL_QSTR___name__, QL_QSTR_get,
                          QL_QSTR_format, QL_QSTR_hash, QL_QSTR_index, QL_QSTR_insert, QL_QSTR_id};
    // A hash table large enough to be remembered, through removal, re-adding and growth.
    ql_map_t map;
    ql_map_init(&map, 0);
    for (size_t i = 0; i < 8; ++i) {
        store(&map, q(names[i]), small((ql_int_t)i));
    }
    // This round of hits gives any remembered position a chance to form before the table changes.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(load(&map, q(names[i])), small((ql_int_t)i));
    }
    ql_map_lookup(&map, q(names[3]), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(load(&map, q(names[3])), QL_OBJ_VOID);
    // Eight names filled eight slots, so the new name lands in the very slot that names[3] left. A
    // position remembered for names[3] now points at another name. Storing names[3] again then
    // needs a ninth slot and grows the table.
    store(&map, q(names[8]), small(8));
    store(&map, q(names[3]), small(33));
    for (size_t i = 9; i < 10; ++i) {
        store(&map, q(names[i]), small((ql_int_t)i));
    }
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(load(&map, q(names[i])), small(i == 3 ? 33 : (ql_int_t)i)) << i;
    }
    ql_map_clear(&map);
    EXPECT_EQ(load(&map, q(names[0])), QL_OBJ_VOID);

    // A fixed array reused in place with other contents (as a keyword
    // bundle on the stack is, call after call).
    ql_map_elem_t table[3];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i) {
            // Each round shifts the names by one place at the same addresses, so a position
            // remembered from the round before holds a different name.
            table[i] = {q(names[(i + round) % 3]), small(10 * round + i)};
        }
        ql_map_t fixed;
        // The last round wraps just two entries; the third is still in the array, and finding it
        // would be wrong.
        ql_map_init_fixed_table(&fixed, round == 2 ? 2 : 3, table);
        for (int i = 0; i < 3; ++i) {
            // Undoes the shift to get the place of names[i]. The remainder of a negative number is
            // negative in C++, hence the added 3: for i 0 in round 2, -2 % 3 is -2, plus 3 is 1,
            // and place 1 does hold names[0] with value 21.
            int at = ((i - round) % 3 + 3) % 3;
            bool present = round != 2 || at < 2;
            EXPECT_EQ(load(&fixed, q(names[i])), present ? small(10 * round + at) : QL_OBJ_VOID) << round << i;
        }
    }
}

TEST_F(MapTest, RepeatedNameStoresFindTheirOwnSlot) {
    const qstr names[] = {QL_QSTR___dir__, QL_QSTR___init__, QL_QSTR___name__, QL_QSTR_get, QL_QSTR_format,
                          QL_QSTR_hash, QL_QSTR_index, QL_QSTR_insert};
    // Stores that once found a name remember where; after a removal moves
    // the names behind it (ordered) or a growth moves them all (hashed), a
    // store must still update that name's own slot, never another's or a
    // second copy.
    for (bool ordered : {true, false}) {
        ql_map_t map;
        ql_map_init(&map, 0);
        map.is_ordered = ordered;
        for (size_t i = 0; i < 8; ++i) {
            store(&map, q(names[i]), small((ql_int_t)i));
            // The first store adds the name and the second finds it, so a position can be
            // remembered by a store that hit.
            store(&map, q(names[i]), small((ql_int_t)i));
        }
        // In the ordered map this moves the other seven names down one place, so every position
        // remembered for them is off by one.
        ql_map_lookup(&map, q(names[0]), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
        for (size_t i = 1; i < 8; ++i) {
            store(&map, q(names[i]), small(10 + (ql_int_t)i));
        }
        store(&map, q(names[0]), small(10));
        for (ql_int_t extra = 0; extra < 20; ++extra) {
            store(&map, small(100 + extra), small(extra)); // hashed tables grow
        }
        for (size_t i = 0; i < 8; ++i) {
            store(&map, q(names[i]), small(20 + (ql_int_t)i));
        }
        // Eight names and twenty small ints. A store that missed its name and added a second copy
        // would push the count above 28.
        EXPECT_EQ(map.used, 28u) << ordered;
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(load(&map, q(names[i])), small(20 + (ql_int_t)i)) << ordered << i;
        }
        ql_map_clear(&map);
    }
}

TEST_F(MapTest, SmallTablesOfNamesProbePastMarkersAndMissWhenFull) {
    const qstr names[] = {QL_QSTR___dir__, QL_QSTR___init__, QL_QSTR___name__, QL_QSTR_get, QL_QSTR_format,
                          QL_QSTR_hash};
    ql_map_t map;
    ql_map_init(&map, 6);
    for (size_t i = 0; i < 6; ++i) {
        store(&map, q(names[i]), small((ql_int_t)i));
    }
    ASSERT_EQ(map.alloc, 6u) << "six names fill six slots";
    EXPECT_EQ(load(&map, q(QL_QSTR_index)), QL_OBJ_VOID) << "a miss in a full table ends after one cycle";
    // Take the names out one at a time: the rest stay reachable across
    // whatever markers the removals leave, and a removed name is gone.
    for (size_t gone = 0; gone < 6; ++gone) {
        ASSERT_NE(ql_map_lookup(&map, q(names[gone]), QL_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(load(&map, q(names[i])), i <= gone ? QL_OBJ_VOID : small((ql_int_t)i)) << gone << i;
        }
        EXPECT_EQ(load(&map, q(QL_QSTR_index)), QL_OBJ_VOID);
    }
    EXPECT_EQ(map.used, 0u);
    ql_map_clear(&map);
}

TEST_F(MapTest, BigTablesOfStringsFindEveryKeyInEitherForm) {
    // Hundreds of strings share 255 hash values; in a table of more than
    // 256 slots they must still be found by a str record with the same
    // text, a qstr key by a record and a record key by the qstr.
    heap_test::port_avail = 256 * 1024; // the heap may grow
    char text[16];
    // The text buffer is shared by all words; this works because str copies the text into the heap
    // before the next word overwrites it.
    auto word = [&](int i) {
        snprintf(text, sizeof(text), "w%d", i);
        return map_test::str(text);
    };
    ql_map_t map;
    ql_map_init(&map, 0);
    // One key goes in as a qstr and one as a string record; each is looked up below in the other
    // form.
    store(&map, q(QL_QSTR_append), small(-1));
    store(&map, map_test::str("items"), small(-2));
    for (int i = 0; i < 900; ++i) {
        store(&map, word(i), small(i));
    }
    ASSERT_GT(map.alloc, 256u);
    EXPECT_EQ(map.used, 902u);
    EXPECT_EQ(load(&map, map_test::str("append")), small(-1));
    EXPECT_EQ(load(&map, q(QL_QSTR_items)), small(-2));
    // Words from 900 to 1199 were never stored. They share hash values with stored words, so these
    // misses depend on comparing the text and not just the hash.
    for (int i = 0; i < 1200; ++i) {
        ASSERT_EQ(load(&map, word(i)), i < 900 ? small(i) : QL_OBJ_VOID) << i;
    }
    // Takes out every third word, 300 in all, which leaves 602 of the 902 entries and breaks up
    // long probe chains.
    for (int i = 0; i < 900; i += 3) {
        ASSERT_NE(ql_map_lookup(&map, word(i), QL_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr) << i;
    }
    EXPECT_EQ(map.used, 602u);
    for (int i = 0; i < 900; ++i) {
        ASSERT_EQ(load(&map, word(i)), i % 3 == 0 ? QL_OBJ_VOID : small(i)) << i;
    }
    // The words come back with negated values, so a lookup that reached an outdated entry would
    // show the old sign. The count must return to 902, with no key held twice.
    for (int i = 0; i < 900; i += 3) {
        store(&map, word(i), small(-i));
    }
    EXPECT_EQ(map.used, 902u);
    for (int i = 0; i < 900; ++i) {
        ASSERT_EQ(load(&map, word(i)), small(i % 3 == 0 ? -i : i)) << i;
    }
    ql_map_clear(&map);
}

TEST_F(MapTest, RemovingNamesFromABigTableKeepsChainsAndCounts) {
    const qstr names[] = {QL_QSTR___dir__, QL_QSTR___init__, QL_QSTR___name__, QL_QSTR_get, QL_QSTR_format,
                          QL_QSTR_hash, QL_QSTR_index, QL_QSTR_append, QL_QSTR_keys, QL_QSTR_items,
                          QL_QSTR_values, QL_QSTR_pop, QL_QSTR_update, QL_QSTR_copy, QL_QSTR_clear,
                          QL_QSTR_count, QL_QSTR_join};
    // Seventeen names, which is itself a size on the growth list, so the table is created at
    // exactly this size and gets full without growing.
    constexpr size_t n = sizeof(names) / sizeof(names[0]);
    ql_map_t map;
    ql_map_init(&map, n);
    for (size_t i = 0; i < n; ++i) {
        store(&map, q(names[i]), small((ql_int_t)i));
    }
    ASSERT_EQ(map.alloc, n) << "a full table: some chains wrap round its end";
    for (size_t gone = 0; gone < n; ++gone) {
        // Read anew before each removal: a removal that finds its key raises this global count by
        // one, and the test checks the step rather than the total.
        uint64_t removals = ql_map_removals;
        ql_map_elem_t *slot = ql_map_lookup(&map, q(names[gone]), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->value, small((ql_int_t)gone)) << "the caller reads the removed value";
        size_t pos = (size_t)(slot - map.table);
        // The neighbour is found modulo the table size, so slot 16 looks at slot 0. A neighbour
        // that is itself a marker counts as a continued chain, because keys further on may have
        // been placed by probing past it.
        bool chain_goes_on = map.table[(pos + 1) % map.alloc].key != QL_OBJ_VOID;
        EXPECT_EQ(slot->key, chain_goes_on ? QL_OBJ_SIGNAL : QL_OBJ_VOID) << gone;
        EXPECT_EQ(ql_map_removals, removals + 1);
        EXPECT_EQ(map.used, n - gone - 1);
        // Removing the same name twice must miss: a marker or an empty slot does not match the
        // name, even though the old value may still lie beside it.
        EXPECT_EQ(ql_map_lookup(&map, q(names[gone]), QL_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        EXPECT_EQ(ql_map_removals, removals + 1) << "a miss removes nothing";
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(load(&map, q(names[i])), i <= gone ? QL_OBJ_VOID : small((ql_int_t)i)) << gone << i;
        }
    }
    ql_map_clear(&map);
}
