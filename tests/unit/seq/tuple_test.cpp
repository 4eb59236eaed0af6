// Tuples: the empty constant, construction, hashing, methods and printing.
#include "seq_fixture.h"

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"

using namespace seq_test;

namespace {

ql_obj_t make_tuple(std::vector<ql_obj_t> args) {
    return QL_OBJ_TYPE_GET_SLOT(&ql_type_tuple, make_new)(&ql_type_tuple, args.size(), 0, args.data());
}

// A tuple defined as a constant object, without a call to ql_obj_new_tuple. It must print and
// compare like one built at run time.
QL_DEFINE_CONST_TUPLE(const_pair, 2, ql_obj_new_small_int(1), ql_obj_new_small_int(2));

} // namespace

// These checks compare object handles, not contents, so each way of arriving at no items must
// return the one shared object: a zero count, a constructor without arguments, an empty iterable,
// concatenation and slicing.
TEST_F(SeqTest, EveryEmptyTupleIsTheConstant) {
    EXPECT_EQ(ql_obj_new_tuple(0, nullptr), QL_CONST_EMPTY_TUPLE);
    EXPECT_EQ(make_tuple({}), QL_CONST_EMPTY_TUPLE);
    EXPECT_EQ(make_tuple({list_of({})}), QL_CONST_EMPTY_TUPLE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_ADD, QL_CONST_EMPTY_TUPLE, QL_CONST_EMPTY_TUPLE), QL_CONST_EMPTY_TUPLE);
    // Start 2 lies past stop 1, so the slice selects nothing even though the tuple has three
    // items.
    ql_obj_t slice = ql_obj_new_slice(ql_obj_new_small_int(2), ql_obj_new_small_int(1), QL_CONST_NONE);
    EXPECT_EQ(ql_obj_subscr(tuple_of({1, 2, 3}), slice, QL_OBJ_SIGNAL), QL_CONST_EMPTY_TUPLE);
    EXPECT_EQ(repr(QL_CONST_EMPTY_TUPLE), "()");
    EXPECT_FALSE(ql_obj_is_true(QL_CONST_EMPTY_TUPLE));
}

TEST_F(SeqTest, TupleConstructionFromIterables) {
    ql_obj_t tuple = tuple_of({1, 2});
    EXPECT_EQ(make_tuple({tuple}), tuple) << "an exact tuple is returned as it is";
    // The squares 0 to 1296 are all different, so a lost or misplaced item shows in the
    // comparison.
    std::vector<int> many;
    for (int i = 0; i < 37; ++i) {
        many.push_back(i * i);
    }
    ql_obj_t from_list = make_tuple({list_of(many)});
    EXPECT_EQ(ql_obj_get_type(from_list), &ql_type_tuple);
    EXPECT_EQ(ints(from_list), many);
    EXPECT_EQ(repr(QL_OBJ_FROM_PTR(&const_pair)), "(1, 2)");
    EXPECT_TRUE(ql_obj_equal(QL_OBJ_FROM_PTR(&const_pair), tuple));
}

TEST_F(SeqTest, EqualTuplesHashEqually) {
    ql_obj_t a = tuple_of({1, 2, 3});
    // Concatenation gives a second object with the same items. The EXPECT_NE below confirms that
    // the handles differ, so equal hashes cannot come from the address.
    ql_obj_t b = ql_binary_op(QL_BINARY_OP_ADD, tuple_of({1}), tuple_of({2, 3}));
    // Wrapping each tuple in another checks that the hash of an inner tuple also depends on its
    // items and not on its identity.
    ql_obj_t nested_a = ql_obj_new_tuple(1, &a);
    ql_obj_t nested_b = ql_obj_new_tuple(1, &b);
    EXPECT_NE(a, b);
    EXPECT_EQ(ql_obj_hash(a), ql_obj_hash(b));
    EXPECT_EQ(ql_obj_hash(nested_a), ql_obj_hash(nested_b));
    EXPECT_NE(ql_obj_hash(a), ql_obj_hash(tuple_of({1, 2, 4})));
    EXPECT_NE(ql_obj_hash(tuple_of({5})), ql_obj_hash(ql_obj_new_small_int(5)));
    // Hashing a tuple hashes its items, so one list inside makes the whole tuple unhashable. The
    // error names the item's type, 'list', and not 'tuple'.
    ql_obj_t with_list[2] = {ql_obj_new_small_int(1), list_of({2})};
    ql_obj_t unhashable = ql_obj_new_tuple(2, with_list);
    EXPECT_EQ(raised_text([&] { ql_obj_hash(unhashable); }), "TypeError: unsupported type for __hash__: 'list'");
}

TEST_F(SeqTest, TupleMethodsAndSubscripts) {
    ql_obj_t tuple = tuple_of({4, 5, 4, 6});
    EXPECT_EQ(call(&ql_type_tuple, QL_QSTR_count, {tuple, ql_obj_new_small_int(4)}), ql_obj_new_small_int(2));
    // The search starts at position 1, which skips the 4 at position 0 and finds the one at
    // position 2.
    EXPECT_EQ(call(&ql_type_tuple, QL_QSTR_index, {tuple, ql_obj_new_small_int(4), ql_obj_new_small_int(1)}),
              ql_obj_new_small_int(2));
    // Created ahead of the lambdas, so that the raising bodies do not have to build them.
    ql_obj_t six = ql_obj_new_small_int(6), two = ql_obj_new_small_int(2), nine = ql_obj_new_small_int(9);
    // Start and stop are both 2, an empty window, so the 6 at position 3 is not found.
    EXPECT_EQ(raised_text([&] { call(&ql_type_tuple, QL_QSTR_index, {tuple, six, two, two}); }),
              "ValueError: object not in sequence");
    EXPECT_EQ(ql_obj_subscr(tuple, ql_obj_new_small_int(-1), QL_OBJ_SIGNAL), six);
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(tuple, nine, QL_OBJ_SIGNAL); }), "IndexError: index out of range");
    // The third argument selects the operation: an ordinary object means assignment, QL_OBJ_VOID
    // means deletion. Tuples refuse both, each with its own message.
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(tuple, two, two); }),
              "TypeError: 'tuple' object doesn't support item assignment");
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(tuple, two, QL_OBJ_VOID); }),
              "TypeError: 'tuple' object doesn't support item deletion");
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_ADD, tuple, six); }),
              "TypeError: unsupported types for op: 'tuple', 'int'");
}

TEST_F(SeqTest, TuplesPrintWithATrailingCommaForOneItem) {
    EXPECT_EQ(repr(tuple_of({7})), "(7,)");
    ql_obj_t items[2] = {map_test::str("a"), tuple_of({})};
    EXPECT_EQ(repr(ql_obj_new_tuple(2, items)), "('a', ())");
    // JSON has no tuples, so they are written as arrays, and the trailing comma of "(7,)" must not
    // appear.
    EXPECT_EQ(map_test::json(tuple_of({7})), "[7]");
    EXPECT_EQ(map_test::json(tuple_of({1, 2})), "[1, 2]");
}
