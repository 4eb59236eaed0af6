// set and frozenset, through their slots and method tables.
#include <algorithm>

#include "map_fixture.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/objset.h"

namespace {

using map_test::call;
using map_test::raised_text;
using map_test::repr;
using map_test::small;
using map_test::tuple;

// Each test takes the same path: make builds a set from a tuple of small ints, call or binary runs
// the operation through the type object, and members turns the result into a sorted vector to
// compare. Both pointers have the form the slot macro and call take.
const ql_obj_type_t *const set_type = &ql_type_set;
const ql_obj_type_t *const frozen_type = &ql_type_frozenset;

using ints_t = std::vector<ql_int_t>;

// A tuple of small ints.  The helpers take initializer lists or existing
// vectors, never making a container of their own: they are called from
// bodies that raise, and a longjmp skips destructors.
ql_obj_t ints(const ql_int_t *values, size_t n) {
    // The null source leaves the slots without values, so the loop has to write all n of them
    // before the tuple is handed out. With n at 0, as for make(type, {}), it writes nothing.
    ql_obj_t items = ql_obj_new_tuple(n, nullptr);
    ql_obj_t *slots = ((ql_obj_tuple_t *)QL_OBJ_TO_PTR(items))->items;
    for (size_t i = 0; i < n; ++i) {
        slots[i] = small(values[i]);
    }
    return items;
}
ql_obj_t ints(std::initializer_list<ql_int_t> values) {
    return ints(values.begin(), values.size());
}
ql_obj_t ints(const ints_t &values) {
    return ints(values.data(), values.size());
}

ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_int_t> values) {
    ql_obj_t arg = ints(values);
    // One positional argument and no keywords. An empty list still passes an argument, the empty
    // tuple, which is a different case from passing none at all.
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, 1, 0, &arg);
}

// The members of a set, in ascending order.
std::vector<ql_int_t> members(ql_obj_t set) {
    // Unlike ints, this helper owns a container, so it belongs outside raised_text bodies: a raise
    // during the iteration would jump past the vector's destructor.
    std::vector<ql_int_t> out;
    ql_obj_iter_buf_t buf;
    // The iterator may live in buf, so buf must stay in scope until the loop ends.
    ql_obj_t it = ql_getiter(set, &buf);
    for (ql_obj_t item; (item = ql_iternext(it)) != QL_OBJ_EXHAUSTED;) {
        // Assumes that the elements are small ints; a set of frozensets, like the one in
        // FrozensetHashing, can't be read this way.
        out.push_back(ql_obj_small_int_value(item));
    }
    // Sorting makes the comparison independent of iteration order. Duplicates aren't dropped, so a
    // set that wrongly held 3 twice would show as {1, 2, 3, 3}.
    std::sort(out.begin(), out.end());
    return out;
}

// Goes straight to the left operand's slot, past the runtime's dispatch. An unsupported pair
// therefore comes back as a bare QL_OBJ_VOID, which the tests can check. For CONTAINS the
// container is the left operand.
ql_obj_t binary(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    return QL_OBJ_TYPE_GET_SLOT(ql_obj_get_type(lhs), binary_op)(op, lhs, rhs);
}

TEST_F(MapTest, SetConstructionAndPrinting) {
    ql_obj_t empty = QL_OBJ_TYPE_GET_SLOT(set_type, make_new)(set_type, 0, 0, nullptr);
    // An empty set prints as a call because {} would read as an empty dict.
    EXPECT_EQ(repr(empty), "set()");
    EXPECT_EQ(repr(make(frozen_type, {})), "frozenset()");
    // The printing cases end up with at most one member, so the expected text doesn't depend on
    // iteration order.
    EXPECT_EQ(repr(make(set_type, {4, 4})), "{4}");
    EXPECT_EQ(repr(make(frozen_type, {1})), "frozenset({1})");
    EXPECT_EQ(members(make(set_type, {3, 1, 2, 3})), (ints_t{1, 2, 3}));
    EXPECT_EQ(ql_obj_len(make(set_type, {3, 1, 2, 3})), small(3));
    EXPECT_FALSE(ql_obj_is_true(empty));
    // Checks that something is raised, not which text it carries.
    EXPECT_NE(raised_text([] {
        ql_obj_t args[3] = {small(1), small(2), small(3)};
        QL_OBJ_TYPE_GET_SLOT(set_type, make_new)(set_type, 0, 1, args);
    }),
        "") << "no keywords";
}

TEST_F(MapTest, SetElementMethods) {
    // Traced: adding 3 twice gives {1, 2, 3}, discarding 1 gives {2, 3}, and discarding the absent
    // 9 changes nothing and doesn't raise.
    ql_obj_t s = make(set_type, {1, 2});
    call(set_type, QL_QSTR_add, {s, small(3)});
    call(set_type, QL_QSTR_add, {s, small(3)});
    call(set_type, QL_QSTR_discard, {s, small(1)});
    call(set_type, QL_QSTR_discard, {s, small(9)});
    EXPECT_EQ(members(s), (ints_t{2, 3}));
    call(set_type, QL_QSTR_remove, {s, small(2)});
    // remove, unlike discard, raises for a missing element and names it in the KeyError.
    EXPECT_EQ(raised_text([&] { call(set_type, QL_QSTR_remove, {s, small(2)}); }), "KeyError: 2");
    // Just 3 is left by now, so pop has a single possible result, and the next pop finds the set
    // empty.
    EXPECT_EQ(call(set_type, QL_QSTR_pop, {s}), small(3));
    EXPECT_EQ(raised_text([&] { call(set_type, QL_QSTR_pop, {s}); }), "KeyError: pop from empty set");
    EXPECT_EQ(call(set_type, QL_QSTR___contains__, {make(set_type, {5}), small(5)}), QL_CONST_TRUE);
    EXPECT_EQ(call(frozen_type, QL_QSTR___contains__, {make(frozen_type, {5}), small(6)}), QL_CONST_FALSE);
    // The changing methods refuse a frozenset, whose hash may be in use.
    EXPECT_EQ(raised_text([] { call(set_type, QL_QSTR_add, {make(frozen_type, {}), small(1)}); }),
        "TypeError: self must be of type set, not frozenset");
}

TEST_F(MapTest, SetAlgebraMethods) {
    // The operand {3, 4, 4} holds a duplicate on purpose: toggling membership per item would add 4
    // and take it out again, giving {1, 2} where {1, 2, 4} is right.
    struct {
        qstr method;
        ints_t other;
        ints_t expected;
    } cases[] = {
        {QL_QSTR_union, {3, 4}, {1, 2, 3, 4}},
        {QL_QSTR_intersection, {2, 3, 9}, {2, 3}},
        {QL_QSTR_difference, {1, 9}, {2, 3}},
        {QL_QSTR_symmetric_difference, {3, 4, 4}, {1, 2, 4}},
    };
    for (auto &c : cases) {
        ql_obj_t s = make(set_type, {1, 2, 3});
        // ints makes the operand a plain tuple: the methods take an iterable, while the operators
        // insist on sets.
        EXPECT_EQ(members(call(set_type, c.method, {s, ints(c.other)})), c.expected) << qstr_str(c.method);
        EXPECT_EQ(members(s), (ints_t{1, 2, 3})) << "left alone by " << qstr_str(c.method);
    }
    // The same operands and results as above, but the result lands in the set itself and the call
    // returns None.
    struct {
        qstr method;
        ints_t other;
        ints_t expected;
    } updates[] = {
        {QL_QSTR_update, {3, 4}, {1, 2, 3, 4}},
        {QL_QSTR_intersection_update, {2, 3, 9}, {2, 3}},
        {QL_QSTR_difference_update, {1, 9}, {2, 3}},
        {QL_QSTR_symmetric_difference_update, {3, 4, 4}, {1, 2, 4}},
    };
    for (auto &c : updates) {
        // A fresh set for each case, since the previous update changed its own.
        ql_obj_t s = make(set_type, {1, 2, 3});
        EXPECT_EQ(call(set_type, c.method, {s, ints(c.other)}), QL_CONST_NONE);
        EXPECT_EQ(members(s), c.expected) << qstr_str(c.method);
    }
    ql_obj_t s = make(set_type, {1, 2, 3, 4});
    // Several operands apply in one call: {1, 2, 3, 4} without 1 and without 2 leaves {3, 4}. The
    // update below still starts from four members, which shows that s wasn't touched here.
    EXPECT_EQ(members(call(set_type, QL_QSTR_difference, {s, ints({1}), ints({2})})), (ints_t{3, 4}));
    call(set_type, QL_QSTR_update, {s, ints({7}), ints({8})});
    EXPECT_EQ(members(s), (ints_t{1, 2, 3, 4, 7, 8}));
}

TEST_F(MapTest, SetOperationsWithItself) {
    ql_obj_t s = make(set_type, {1, 2, 3});
    // The operand is the set being changed, so clearing or editing it while still reading from it
    // would lose members.
    call(set_type, QL_QSTR_intersection_update, {s, s});
    EXPECT_EQ(members(s), (ints_t{1, 2, 3}));
    EXPECT_EQ(members(call(set_type, QL_QSTR_intersection, {s, s})), (ints_t{1, 2, 3}));
    EXPECT_EQ(members(call(set_type, QL_QSTR_difference, {s, s})), ints_t{});
    EXPECT_EQ(members(call(set_type, QL_QSTR_symmetric_difference, {s, s})), ints_t{});
    EXPECT_EQ(members(s), (ints_t{1, 2, 3}));
    // Comes last because it empties s; the checks above need the three members.
    call(set_type, QL_QSTR_difference_update, {s, s});
    EXPECT_EQ(members(s), ints_t{});
}

TEST_F(MapTest, SetComparisons) {
    ql_obj_t a = make(set_type, {1, 2});
    // b strictly contains a, and is a frozenset so that mixed operands are covered; c has a's
    // members given in the other order.
    ql_obj_t b = make(frozen_type, {1, 2, 3});
    ql_obj_t c = make(set_type, {2, 1});
    // The a and c rows separate strict from non-strict: equal sets are <= each other but not <.
    struct {
        ql_binary_op_t op;
        ql_obj_t lhs, rhs;
        bool expected;
    } cases[] = {
        {QL_BINARY_OP_LESS, a, b, true},   {QL_BINARY_OP_LESS, a, c, false}, {QL_BINARY_OP_LESS_EQUAL, a, c, true},
        {QL_BINARY_OP_MORE, b, a, true},   {QL_BINARY_OP_MORE, a, c, false}, {QL_BINARY_OP_MORE_EQUAL, b, a, true},
        {QL_BINARY_OP_MORE_EQUAL, a, b, false}, {QL_BINARY_OP_EQUAL, a, c, true}, {QL_BINARY_OP_EQUAL, a, b, false},
    };
    for (auto &t : cases) {
        EXPECT_EQ(binary(t.op, t.lhs, t.rhs), ql_obj_new_bool(t.expected)) << repr(t.lhs) << " op " << int(t.op);
    }
    EXPECT_EQ(binary(QL_BINARY_OP_LESS, a, ints({1, 2, 3})), QL_OBJ_VOID) << "operators want sets";
    EXPECT_EQ(call(set_type, QL_QSTR_issubset, {a, ints({3, 2, 1})}), QL_CONST_TRUE);
    // The tuple {2, 2} is as long as a but has one distinct member, so comparing lengths can't
    // stand in for the membership test.
    EXPECT_EQ(call(set_type, QL_QSTR_issuperset, {a, ints({2, 2})}), QL_CONST_TRUE);
    EXPECT_EQ(call(set_type, QL_QSTR_issuperset, {a, ints({5})}), QL_CONST_FALSE);
    EXPECT_EQ(call(set_type, QL_QSTR_isdisjoint, {a, ints({5, 6})}), QL_CONST_TRUE);
    EXPECT_EQ(call(set_type, QL_QSTR_isdisjoint, {a, ints({5, 2})}), QL_CONST_FALSE);
    // frozenset asks equality of other types: a set and a frozenset compare.
    EXPECT_TRUE(ql_obj_equal(make(set_type, {1, 2}), make(frozen_type, {2, 1})));
    // Both orders are tried, so the answer can't depend on which type is on the left.
    EXPECT_TRUE(ql_obj_equal(make(frozen_type, {2, 1}), make(set_type, {1, 2})));
}

TEST_F(MapTest, SetOperatorsAndTheirTypes) {
    ql_obj_t s = make(set_type, {1, 2});
    ql_obj_t f = make(frozen_type, {2, 3});
    // With f on the left the result is a frozenset, although s is a plain set.
    ql_obj_t u = binary(QL_BINARY_OP_OR, f, s);
    EXPECT_EQ(ql_obj_get_type(u), &ql_type_frozenset) << "the left operand's type";
    EXPECT_EQ(members(u), (ints_t{1, 2, 3}));
    EXPECT_EQ(members(binary(QL_BINARY_OP_AND, s, f)), ints_t{2});
    EXPECT_EQ(members(binary(QL_BINARY_OP_XOR, s, f)), (ints_t{1, 3}));
    EXPECT_EQ(members(binary(QL_BINARY_OP_SUBTRACT, s, f)), ints_t{1});
    EXPECT_EQ(binary(QL_BINARY_OP_CONTAINS, s, small(2)), QL_CONST_TRUE);
    // In place on a set; a new frozenset from a frozenset.
    EXPECT_EQ(binary(QL_BINARY_OP_INPLACE_OR, s, f), s);
    // The steps from here build on each other: s is now {1, 2, 3}, then AND with {2, 3} leaves {2,
    // 3}, and XOR with {3, 4} drops 3 and adds 4, giving {2, 4}.
    EXPECT_EQ(members(s), (ints_t{1, 2, 3}));
    // {2, 3} minus {1, 2, 3} is empty, yet f must keep its members, because a frozenset can't
    // change under its holders.
    ql_obj_t g = binary(QL_BINARY_OP_INPLACE_SUBTRACT, f, s);
    EXPECT_NE(g, f);
    EXPECT_EQ(ql_obj_get_type(g), &ql_type_frozenset);
    EXPECT_EQ(members(g), ints_t{});
    EXPECT_EQ(members(f), (ints_t{2, 3}));
    EXPECT_EQ(binary(QL_BINARY_OP_INPLACE_AND, s, f), s);
    EXPECT_EQ(members(s), (ints_t{2, 3}));
    EXPECT_EQ(binary(QL_BINARY_OP_INPLACE_XOR, s, make(set_type, {3, 4})), s);
    EXPECT_EQ(members(s), (ints_t{2, 4}));
    EXPECT_EQ(binary(QL_BINARY_OP_OR, s, ints({9})), QL_OBJ_VOID);
}

TEST_F(MapTest, FrozensetHashing) {
    ql_obj_t empty_hash = ql_obj_hash(make(frozen_type, {}));
    EXPECT_TRUE(ql_obj_is_small_int(empty_hash));
    EXPECT_EQ(ql_obj_hash(make(frozen_type, {1, 2, 30})), ql_obj_hash(make(frozen_type, {30, 2, 1})));
    // Pins the hash as the empty set's value plus the element's own hash, which is 5 for the int
    // 5. Addition gives the same total in either order, as the line above requires.
    EXPECT_EQ(ql_obj_small_int_value(ql_obj_hash(make(frozen_type, {5}))), ql_obj_small_int_value(empty_hash) + 5);
    EXPECT_EQ(raised_text([] { ql_obj_hash(make(set_type, {})); }), "TypeError: unsupported type for __hash__: 'set'");
    // Hence a frozenset can be a set element or a dict key.
    ql_obj_t outer = make(set_type, {});
    call(set_type, QL_QSTR_add, {outer, make(frozen_type, {1})});
    // A second frozenset with equal contents, so the lookup has to succeed by hash and equality
    // and not by identity.
    EXPECT_EQ(binary(QL_BINARY_OP_CONTAINS, outer, make(frozen_type, {1})), QL_CONST_TRUE);
}

TEST_F(MapTest, CopyKeepsTheTypeAndIsIndependent) {
    ql_obj_t f = make(frozen_type, {1, 2});
    ql_obj_t g = call(frozen_type, QL_QSTR_copy, {f});
    EXPECT_EQ(ql_obj_get_type(g), &ql_type_frozenset);
    EXPECT_EQ(members(g), (ints_t{1, 2}));
    ql_obj_t s = make(set_type, {1});
    ql_obj_t t = call(set_type, QL_QSTR_copy, {s});
    call(set_type, QL_QSTR_add, {t, small(2)});
    // Adding to the copy t must leave s with its single member.
    EXPECT_EQ(members(s), ints_t{1});
    call(set_type, QL_QSTR_clear, {t});
    EXPECT_EQ(repr(t), "set()");
    ql_obj_t items[2] = {small(7), small(7)};
    // The C constructor drops duplicates as well: two 7s become one, and the store then adds 8.
    ql_obj_t n = ql_obj_new_set(2, items);
    ql_obj_set_store(n, small(8));
    EXPECT_EQ(members(n), (ints_t{7, 8}));
}

} // namespace
