// Slicing lists, tuples and ranges with every kind of bound, and the slice
// object itself.
#include "seq_fixture.h"

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/sequence.h"

using namespace seq_test;

namespace {

// One row for a seven-item list holding 0 to 6. NONE stands for a bound left out. The load and
// indices texts are compared with repr() output, so they must match its spacing and punctuation
// exactly.
struct slice_case_t {
    int start, stop, step;
    const char *load;
    const char *after_delete;
    const char *indices;
};

const slice_case_t slice_cases[] = {
#include "slice_cases.inc"
};

ql_obj_t slice_of(const slice_case_t &c) {
    return ql_obj_new_slice(bound(c.start), bound(c.stop), bound(c.step));
}

// Labels a failing row: start 1, stop NONE and step -2 give "[1:None:-2]".
std::string describe(const slice_case_t &c) {
    auto text = [](int v) { return v == NONE ? std::string("None") : std::to_string(v); };
    return "[" + text(c.start) + ":" + text(c.stop) + ":" + text(c.step) + "]";
}

// Goes through the type's make_new slot, so the constructor's own argument handling is tested and
// not a C helper such as ql_obj_new_slice.
ql_obj_t make(const ql_obj_type_t *type, std::vector<ql_obj_t> args) {
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.data());
}

} // namespace

TEST_F(SeqTest, ListSliceLoadAndDeleteMatchTheTable) {
    for (const slice_case_t &c : slice_cases) {
        SCOPED_TRACE(describe(c));
        // Made anew for each row, because the deletion below changes it.
        ql_obj_t list = list_of({0, 1, 2, 3, 4, 5, 6});
        EXPECT_EQ(repr(ql_obj_subscr(list, slice_of(c), QL_OBJ_SIGNAL)), c.load);
        EXPECT_EQ(repr(list), "[0, 1, 2, 3, 4, 5, 6]") << "loading changed the list";
        ql_obj_t slice = slice_of(c);
        // QL_OBJ_VOID in the value position asks for deletion, where QL_OBJ_SIGNAL asks for a
        // load.
        EXPECT_EQ(change_outcome(list, [&] { ql_obj_subscr(list, slice, QL_OBJ_VOID); }), c.after_delete);
        EXPECT_EQ(repr(ql_obj_subscr(list_of({}), slice_of(c), QL_OBJ_SIGNAL)), "[]");
    }
}

TEST_F(SeqTest, SliceIndicesMatchTheTable) {
    for (const slice_case_t &c : slice_cases) {
        SCOPED_TRACE(describe(c));
        // The length 7 matches the list in the test above, so both columns of a row describe the
        // same slice.
        EXPECT_EQ(repr(call(&ql_type_slice, QL_QSTR_indices, {slice_of(c), ql_obj_new_small_int(7)})), c.indices);
    }
}

// range(3, 24, 3) holds 3 + 3 * i at position i, so its slices are those
// of the list mapped the same way.
TEST_F(SeqTest, RangeSlicesAreRangesOfTheSameItems) {
    ql_obj_t range = make(&ql_type_range, {ql_obj_new_small_int(3), ql_obj_new_small_int(24), ql_obj_new_small_int(3)});
    for (const slice_case_t &c : slice_cases) {
        SCOPED_TRACE(describe(c));
        // Each list item equals its own position, so this load yields the positions that the slice
        // selects.
        std::vector<int> expected = ints(ql_obj_subscr(list_of({0, 1, 2, 3, 4, 5, 6}), slice_of(c), QL_OBJ_SIGNAL));
        for (int &v : expected) {
            // A slice 1:3 selects positions 1 and 2, which become 6 and 9.
            v = 3 + 3 * v;
        }
        ql_obj_t sliced = ql_obj_subscr(range, slice_of(c), QL_OBJ_SIGNAL);
        // The slice must stay a range; a list with the same items would pass the next check but
        // not this one.
        EXPECT_EQ(ql_obj_get_type(sliced), &ql_type_range);
        EXPECT_EQ(ints(sliced), expected);
        EXPECT_EQ(ql_obj_small_int_value(ql_obj_len(sliced)), (ql_int_t)expected.size());
    }
}

TEST_F(SeqTest, TupleSlicesNeedAUnitStep) {
    ql_obj_t tuple = tuple_of({0, 1, 2, 3, 4, 5, 6});
    for (const slice_case_t &c : slice_cases) {
        SCOPED_TRACE(describe(c));
        if (c.step == NONE || c.step == 1) {
            ql_obj_t sliced = ql_obj_subscr(tuple, slice_of(c), QL_OBJ_SIGNAL);
            EXPECT_EQ(ints(sliced), ints(ql_obj_subscr(list_of({0, 1, 2, 3, 4, 5, 6}), slice_of(c), QL_OBJ_SIGNAL)));
            if (ints(sliced).empty()) {
                // Compares the objects themselves, so an empty result must be the shared constant
                // and not merely an equal tuple.
                EXPECT_EQ(sliced, QL_CONST_EMPTY_TUPLE);
            }
        } else {
            // Any other step lands here, -1 included, although lists accept it.
            EXPECT_EQ(raised_text([&] { ql_obj_subscr(tuple, slice_of(c), QL_OBJ_SIGNAL); }),
                      "NotImplementedError: only slices with step=1 (aka None) are supported");
        }
    }
}

TEST_F(SeqTest, ZeroStepIsRefusedEverywhere) {
    // Built outside the raising bodies: a jump must not cross C++ temporaries.
    ql_obj_t zero = ql_obj_new_slice(QL_CONST_NONE, QL_CONST_NONE, ql_obj_new_small_int(0));
    ql_obj_t list = list_of({1, 2});
    ql_obj_t tuple = tuple_of({1, 2});
    ql_obj_t three = ql_obj_new_small_int(3);
    const char *expected = "ValueError: slice step cannot be zero";
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(list, zero, QL_OBJ_SIGNAL); }), expected);
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(list, zero, QL_OBJ_VOID); }), expected);
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(tuple, zero, QL_OBJ_SIGNAL); }), expected);
    EXPECT_EQ(raised_text([&] { call(&ql_type_slice, QL_QSTR_indices, {zero, three}); }), expected);
    // The refused deletion must leave the items untouched.
    EXPECT_EQ(repr(list), "[1, 2]");
}

TEST_F(SeqTest, SliceObjectsPrintTheirPartsAndAreUnhashable) {
    // A single argument is the stop, not the start.
    ql_obj_t one = make(&ql_type_slice, {ql_obj_new_small_int(5)});
    EXPECT_EQ(repr(one), "slice(None, 5, None)");
    ql_obj_t three = make(&ql_type_slice, {ql_obj_new_small_int(1), QL_CONST_NONE, ql_obj_new_small_int(-2)});
    EXPECT_EQ(repr(three), "slice(1, None, -2)");
    EXPECT_EQ(raised_text([&] { ql_obj_hash(three); }), "TypeError: unsupported type for __hash__: 'slice'");
    // A slice has no length, and this variant reports that by returning QL_OBJ_VOID instead of
    // raising.
    EXPECT_EQ(ql_obj_len_maybe(three), QL_OBJ_VOID);
    // Both entries start as QL_OBJ_VOID to ask the attr slot for a load; the value comes back in
    // dest[0].
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    QL_OBJ_TYPE_GET_SLOT(&ql_type_slice, attr)(three, QL_QSTR_step, dest);
    EXPECT_EQ(dest[0], ql_obj_new_small_int(-2));
}
