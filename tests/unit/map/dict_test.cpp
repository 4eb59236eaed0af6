// dict, OrderedDict and their views, through their slots and method tables.
#include "map_fixture.h"
#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

using map_test::call;
using map_test::raised_text;
using map_test::repr;
using map_test::small;
using map_test::str;
using map_test::tuple;

const ql_obj_type_t *const dict_type = &ql_type_dict;
const ql_obj_type_t *const odict_type = &ql_type_ordereddict;

// Both take initializer lists, which need no destructor: they are called
// from bodies that raise.
ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args = {}, size_t n_kw = 0) {
    // Keyword arguments come last in args as key, value pairs, and the slot takes the positional
    // count separately. With {key, 5} and n_kw 1 that is 2 - 2 = 0 positional. The list must hold
    // at least 2 * n_kw entries, or the unsigned subtraction wraps round.
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size() - 2 * n_kw, n_kw, args.begin());
}

struct int_pair_t {
    ql_int_t key, value;
};

// A tuple of (key, value) tuples.
ql_obj_t pairs(std::initializer_list<int_pair_t> items) {
    // The tuple is created at its full size without contents, and the loop fills its slots in
    // place.
    ql_obj_t list = ql_obj_new_tuple(items.size(), nullptr);
    ql_obj_t *slots = ((ql_obj_tuple_t *)QL_OBJ_TO_PTR(list))->items;
    for (const int_pair_t &p : items) {
        *slots++ = tuple({small(p.key), small(p.value)});
    }
    return list;
}

ql_obj_t binary(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Calls the slot of the left operand's type directly, with no fallback to the right operand,
    // so a test sees the slot's raw answer, including QL_OBJ_VOID.
    return QL_OBJ_TYPE_GET_SLOT(ql_obj_get_type(lhs), binary_op)(op, lhs, rhs);
}

ql_obj_t subscr(ql_obj_t d, ql_obj_t key, ql_obj_t value) {
    // The value picks the operation: QL_OBJ_SIGNAL loads, QL_OBJ_VOID deletes and anything else is
    // stored.
    return ql_obj_subscr(d, key, value);
}

TEST_F(MapTest, DictConstructionAndPrinting) {
    EXPECT_EQ(repr(make(dict_type)), "{}");
    ql_obj_t d = make(dict_type, {pairs({{1, 2}, {3, 4}})});
    EXPECT_EQ(ql_obj_dict_len(d), 2u);
    EXPECT_EQ(ql_obj_dict_get(d, small(3)), small(4));
    ql_obj_t kw = make(dict_type, {ql_obj_new_qstr(QL_QSTR_key), small(5)}, 1);
    EXPECT_EQ(repr(kw), "{'key': 5}");
    // The keys are given in descending order, so this output shows insertion order and not
    // sorting.
    EXPECT_EQ(repr(make(odict_type, {pairs({{2, 1}, {1, 2}})})), "OrderedDict({2: 1, 1: 2})");
    EXPECT_EQ(map_test::json(make(dict_type, {pairs({{1, 2}})})), "{\"1\": 2}") << "JSON keys are strings";
    EXPECT_EQ(map_test::json(make(odict_type, {pairs({{1, 2}})})), "{\"1\": 2}") << "no type wrapper";
    // The outer tuple is the sequence and its one element is the bad pair, first too short and
    // then, below, too long.
    EXPECT_EQ(raised_text([] { make(dict_type, {tuple({tuple({small(1)})})}); }),
        "ValueError: dict update sequence has wrong length");
    EXPECT_EQ(raised_text([] { make(dict_type, {tuple({tuple({small(1), small(2), small(3)})})}); }),
        "ValueError: dict update sequence has wrong length");
}

TEST_F(MapTest, DictLookupMethods) {
    // The same dict runs through the whole test, so each step depends on the ones before it: key 1
    // is gone after the first pop, and keys 3 and 4 exist because setdefault added them.
    ql_obj_t d = make(dict_type, {pairs({{1, 10}, {2, 20}})});
    EXPECT_EQ(call(dict_type, QL_QSTR_get, {d, small(1)}), small(10));
    EXPECT_EQ(call(dict_type, QL_QSTR_get, {d, small(9)}), QL_CONST_NONE);
    EXPECT_EQ(call(dict_type, QL_QSTR_get, {d, small(9), small(0)}), small(0));
    EXPECT_EQ(call(dict_type, QL_QSTR_setdefault, {d, small(3), small(30)}), small(30));
    // The key is present by now, so the stored 30 wins over the offered 99.
    EXPECT_EQ(call(dict_type, QL_QSTR_setdefault, {d, small(3), small(99)}), small(30));
    EXPECT_EQ(call(dict_type, QL_QSTR_setdefault, {d, small(4)}), QL_CONST_NONE);
    EXPECT_EQ(ql_obj_dict_get(d, small(4)), QL_CONST_NONE);
    EXPECT_EQ(call(dict_type, QL_QSTR_pop, {d, small(1)}), small(10));
    EXPECT_EQ(call(dict_type, QL_QSTR_pop, {d, small(1), small(-1)}), small(-1));
    EXPECT_EQ(raised_text([&] { call(dict_type, QL_QSTR_pop, {d, small(1)}); }), "KeyError: 1");
    EXPECT_EQ(raised_text([&] { subscr(d, small(77), QL_OBJ_SIGNAL); }), "KeyError: 77");
    EXPECT_EQ(raised_text([&] { subscr(d, small(77), QL_OBJ_VOID); }), "KeyError: 77");
    subscr(d, small(5), small(50));
    EXPECT_EQ(subscr(d, small(5), QL_OBJ_SIGNAL), small(50));
    subscr(d, small(5), QL_OBJ_VOID);
    EXPECT_EQ(binary(QL_BINARY_OP_CONTAINS, d, small(5)), QL_CONST_FALSE);
    EXPECT_EQ(binary(QL_BINARY_OP_CONTAINS, d, small(2)), QL_CONST_TRUE);
    // __getitem__ and friends reach the subscript slot.
    call(dict_type, QL_QSTR___setitem__, {d, small(6), small(60)});
    EXPECT_EQ(call(dict_type, QL_QSTR___getitem__, {d, small(6)}), small(60));
    call(dict_type, QL_QSTR___delitem__, {d, small(6)});
    EXPECT_EQ(binary(QL_BINARY_OP_CONTAINS, d, small(6)), QL_CONST_FALSE);
    // The method is taken from the type's table and given an int as self, so it must check self
    // before using it as a dict.
    EXPECT_EQ(raised_text([] { call(dict_type, QL_QSTR_get, {small(5), small(1)}); }),
        "TypeError: self must be of type dict, not int");
}

TEST_F(MapTest, PopitemTakesTheLastOfAnOrderedDict) {
    ql_obj_t od = make(odict_type, {pairs({{1, 10}, {2, 20}, {3, 30}})});
    EXPECT_EQ(repr(call(odict_type, QL_QSTR_popitem, {od})), "(3, 30)");
    // A plain dict gets a single entry here, so the result does not depend on which entry it would
    // pick.
    ql_obj_t d = make(dict_type, {pairs({{5, 50}})});
    EXPECT_EQ(repr(call(dict_type, QL_QSTR_popitem, {d})), "(5, 50)");
    EXPECT_EQ(raised_text([&] { call(dict_type, QL_QSTR_popitem, {d}); }), "KeyError: pop from empty dict");
    EXPECT_EQ(ql_obj_dict_len(d), 0u);
}

// Deleting 2 and storing it again puts it last: 1, 3, 4, 2. Moving 4 with last=False takes it to
// the front, 4, 1, 3, 2, and moving 1 without the keyword takes it to the end, 4, 3, 2, 1.
TEST_F(MapTest, OrderedDictKeepsOrderAndMovesEntries) {
    ql_obj_t od = make(odict_type, {pairs({{1, 10}, {2, 20}, {3, 30}, {4, 40}})});
    ql_obj_dict_delete(od, small(2));
    ql_obj_dict_store(od, small(2), small(21));
    EXPECT_EQ(repr(od), "OrderedDict({1: 10, 3: 30, 4: 40, 2: 21})");
    ql_map_t kw;
    ql_map_init(&kw, 0);
    ql_map_lookup(&kw, ql_obj_new_qstr(QL_QSTR_last), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QL_CONST_FALSE;
    call(odict_type, QL_QSTR_move_to_end, {od, small(4)}, &kw);
    EXPECT_EQ(repr(od), "OrderedDict({4: 40, 1: 10, 3: 30, 2: 21})");
    call(odict_type, QL_QSTR_move_to_end, {od, small(1)});
    EXPECT_EQ(repr(od), "OrderedDict({4: 40, 3: 30, 2: 21, 1: 10})");
    EXPECT_EQ(raised_text([&] { call(odict_type, QL_QSTR_move_to_end, {od, small(9)}); }), "KeyError: 9");
    ql_obj_t d = make(dict_type, {pairs({{1, 10}})});
    EXPECT_EQ(raised_text([&] { call(dict_type, QL_QSTR_move_to_end, {d, small(1)}); }),
        "TypeError: self must be of type OrderedDict, not dict");
}

// Order counts between two ordered dicts but not between two plain ones. A plain and an ordered
// dict are unequal in both directions, even with the same entries in the same order.
TEST_F(MapTest, DictEquality) {
    ql_obj_t a = make(dict_type, {pairs({{1, 10}, {2, 20}})});
    ql_obj_t b = make(dict_type, {pairs({{2, 20}, {1, 10}})});
    ql_obj_t c = make(dict_type, {pairs({{1, 10}, {2, 21}})});
    ql_obj_t oa = make(odict_type, {pairs({{1, 10}, {2, 20}})});
    ql_obj_t ob = make(odict_type, {pairs({{2, 20}, {1, 10}})});
    struct {
        ql_obj_t lhs, rhs;
        bool equal;
    } cases[] = {
        {a, b, true}, {a, c, false}, {a, make(dict_type), false}, {oa, ob, false}, {oa, oa, true},
        {oa, make(odict_type, {pairs({{1, 10}, {2, 20}})}), true}, {a, oa, false}, {oa, a, false},
    };
    for (auto &t : cases) {
        EXPECT_EQ(ql_obj_equal(t.lhs, t.rhs), t.equal) << repr(t.lhs) << " == " << repr(t.rhs);
    }
}

TEST_F(MapTest, DictUpdateAndUnion) {
    ql_obj_t d = make(dict_type, {pairs({{1, 2}})});
    // The right operand may be a sequence of pairs as well as a dict. The result is a new dict,
    // whereas the in-place form below changes d and returns d itself.
    ql_obj_t both = binary(QL_BINARY_OP_OR, d, pairs({{3, 4}}));
    EXPECT_EQ(ql_obj_dict_len(both), 2u);
    EXPECT_EQ(ql_obj_dict_get(both, small(1)), small(2));
    EXPECT_EQ(ql_obj_dict_get(both, small(3)), small(4));
    EXPECT_EQ(repr(d), "{1: 2}") << "| leaves the left operand";
    EXPECT_EQ(binary(QL_BINARY_OP_INPLACE_OR, d, make(dict_type, {pairs({{5, 6}})})), d);
    // Taken after the in-place union, so it is the two-entry state that the self-update must
    // preserve.
    std::string before = repr(d);
    EXPECT_EQ(ql_obj_dict_get(d, small(5)), small(6));
    // Updating a dict with itself changes nothing.
    size_t alloc = ql_obj_dict_native(d)->map.alloc;
    call(dict_type, QL_QSTR_update, {d, d});
    EXPECT_EQ(repr(d), before);
    // Printing alone would miss a table that grew while the entries stayed the same.
    EXPECT_EQ(ql_obj_dict_native(d)->map.alloc, alloc);
    ql_map_t kw;
    ql_map_init(&kw, 0);
    ql_map_lookup(&kw, ql_obj_new_qstr(QL_QSTR_key), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(7);
    // Pairs and keywords are given in one call, and both must end up in the dict.
    call(dict_type, QL_QSTR_update, {d, pairs({{8, 9}})}, &kw);
    EXPECT_EQ(ql_obj_dict_get(d, small(8)), small(9));
    EXPECT_EQ(ql_obj_dict_get(d, ql_obj_new_qstr(QL_QSTR_key)), small(7));
}

// The entries are constants known at compile time, so the dict built on them below has a table
// that must not be written.
const ql_rom_map_elem_t constant_table[] = {
    {ql_obj_new_qstr(QL_QSTR_key), ql_obj_new_small_int(1)},
};
QL_DEFINE_CONST_DICT(constant_dict, constant_table);

TEST_F(MapTest, FixedDictsRefuseChanges) {
    ql_obj_t d = QL_OBJ_FROM_PTR(&constant_dict);
    ql_obj_t key = ql_obj_new_qstr(QL_QSTR_key);
    EXPECT_EQ(ql_obj_dict_get(d, key), small(1));
    EXPECT_EQ(call(dict_type, QL_QSTR_get, {d, key}), small(1));
    // The exception carries an empty message, so just the type name, the colon and the blank are
    // printed.
    const char *no_message = "TypeError: ";
    EXPECT_EQ(raised_text([&] { subscr(d, key, small(2)); }), no_message);
    EXPECT_EQ(raised_text([&] { subscr(d, key, QL_OBJ_VOID); }), no_message);
    EXPECT_EQ(raised_text([&] { call(dict_type, QL_QSTR_pop, {d, key}); }), no_message);
    // The key exists, so nothing would be added, yet the call is refused all the same.
    EXPECT_EQ(raised_text([&] { call(dict_type, QL_QSTR_setdefault, {d, key}); }), no_message);
    EXPECT_EQ(raised_text([&] { call(dict_type, QL_QSTR_popitem, {d}); }), no_message);
    EXPECT_EQ(raised_text([&] { call(dict_type, QL_QSTR_clear, {d}); }), no_message);
    // An empty update is refused too: the check must not wait for a first entry to store. The
    // in-place union below behaves alike.
    EXPECT_EQ(raised_text([&] { call(dict_type, QL_QSTR_update, {d, pairs({})}); }), no_message);
    EXPECT_EQ(raised_text([&] { binary(QL_BINARY_OP_INPLACE_OR, d, pairs({})); }), no_message);
    // A copy is an ordinary dict.
    ql_obj_t copy = call(dict_type, QL_QSTR_copy, {d});
    subscr(copy, key, small(2));
    EXPECT_EQ(ql_obj_dict_get(copy, key), small(2));
    // The write went to the copy's own table and left the constant one as it was.
    EXPECT_EQ(constant_table[0].value, small(1));
}

TEST_F(MapTest, CopyAndFromkeysKeepTheType) {
    ql_obj_t od = make(odict_type, {pairs({{3, 1}, {1, 3}})});
    ql_obj_t copy = call(odict_type, QL_QSTR_copy, {od});
    // Storing into the copy and printing both shows that they share no table and that the order
    // was carried over.
    ql_obj_dict_store(copy, small(0), small(0));
    EXPECT_EQ(repr(copy), "OrderedDict({3: 1, 1: 3, 0: 0})");
    EXPECT_EQ(repr(od), "OrderedDict({3: 1, 1: 3})");
    // The class is not among the arguments; the type handed to call decides what is built. Without
    // a second argument each value is None.
    EXPECT_EQ(repr(call(odict_type, QL_QSTR_fromkeys, {tuple({small(2), small(1)})})), "OrderedDict({2: None, 1: None})");
    ql_obj_t d = call(dict_type, QL_QSTR_fromkeys, {tuple({small(1), small(2)}), small(0)});
    EXPECT_EQ(ql_obj_get_type(d), &ql_type_dict);
    EXPECT_EQ(ql_obj_dict_len(d), 2u);
    EXPECT_EQ(ql_obj_dict_get(d, small(2)), small(0));
    call(dict_type, QL_QSTR_clear, {d});
    EXPECT_EQ(repr(d), "{}");
}

TEST_F(MapTest, ViewsAndIteration) {
    ql_obj_t d = make(odict_type, {pairs({{1, 10}, {2, 20}})});
    ql_obj_t items = call(odict_type, QL_QSTR_items, {d});
    ql_obj_t keys = call(odict_type, QL_QSTR_keys, {d});
    ql_obj_t values = call(odict_type, QL_QSTR_values, {d});
    // The three views are made before the dict grows and keep referring to it, so they can be
    // printed again after a later store.
    EXPECT_EQ(repr(items), "dict_items([(1, 10), (2, 20)])");
    EXPECT_EQ(repr(keys), "dict_keys([1, 2])");
    EXPECT_EQ(repr(values), "dict_values([10, 20])");
    EXPECT_EQ(ql_obj_len(keys), small(2));
    EXPECT_TRUE(ql_obj_is_true(values));
    EXPECT_EQ(binary(QL_BINARY_OP_CONTAINS, keys, small(2)), QL_CONST_TRUE);
    EXPECT_EQ(binary(QL_BINARY_OP_CONTAINS, keys, small(3)), QL_CONST_FALSE);
    EXPECT_EQ(binary(QL_BINARY_OP_CONTAINS, values, small(10)), QL_OBJ_VOID) << "left to iteration";
    // The hash is the object word shifted up by one with the low bit set, so a word of 0x1000
    // gives 0x2001. It goes by identity, not by contents, while the keys view and the dict itself
    // refuse to be hashed.
    EXPECT_EQ(ql_obj_hash(values), (ql_obj_t)((values << 1) | 1));
    EXPECT_NE(raised_text([&] { ql_obj_hash(keys); }), "");
    EXPECT_NE(raised_text([&] { ql_obj_hash(d); }), "") << "dicts are unhashable";
    // Iterating the dict itself yields keys; the view follows later changes.
    ql_obj_iter_buf_t buf;
    // The iterator may be placed inside buf, so buf has to outlive its use.
    ql_obj_t it = ql_getiter(d, &buf);
    EXPECT_EQ(ql_iternext(it), small(1));
    EXPECT_EQ(ql_iternext(it), small(2));
    EXPECT_EQ(ql_iternext(it), QL_OBJ_EXHAUSTED);
    // Stored once the iterator is exhausted, so the table does not change under a running
    // iteration.
    ql_obj_dict_store(d, small(3), small(30));
    EXPECT_EQ(repr(keys), "dict_keys([1, 2, 3])");
    EXPECT_FALSE(ql_obj_is_true(call(dict_type, QL_QSTR_keys, {make(dict_type)})));
}

} // namespace
