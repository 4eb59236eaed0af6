// range: length, items, printing, indexing and slicing, including ranges
// that span most of the machine word.
#include "seq_fixture.h"

#include "py/objslice.h"
#include "py/sequence.h"

using namespace seq_test;

namespace {

// One range and what it must show. The numbers are 64-bit because a length can reach 4294967295,
// more than a signed 32-bit word holds. The expected text leaves out a step of 1.
struct range_case_t {
    int64_t start, stop, step;
    int64_t len;
    std::vector<int> first_items; // at most six
    const char *repr;
};

// Computed with CPython.
const range_case_t range_cases[] = {
    {0, 10, 1, 10, {0, 1, 2, 3, 4, 5}, "range(0, 10)"},
    {10, 0, -3, 4, {10, 7, 4, 1}, "range(10, 0, -3)"},
    {0, 0, 1, 0, {}, "range(0, 0)"},
    {5, 1, 1, 0, {}, "range(5, 1)"},
    {0, -10, -1, 10, {0, -1, -2, -3, -4, -5}, "range(0, -10, -1)"},
    {-5, 5, 7, 2, {-5, 2}, "range(-5, 5, 7)"},
    {-5, 6, -7, 0, {}, "range(-5, 6, -7)"},
    {0, 1000000000, 300000000, 4, {0, 300000000, 600000000, 900000000}, "range(0, 1000000000, 300000000)"},
    {-2147483648, 2147483647, 1073741824, 4, {-2147483648, -1073741824, 0, 1073741824},
     "range(-2147483648, 2147483647, 1073741824)"},
    {2147483638, 2147483647, 1073741824, 1, {2147483638}, "range(2147483638, 2147483647, 1073741824)"},
    {2147483645, 2147483647, 2, 1, {2147483645}, "range(2147483645, 2147483647, 2)"},
    {-2147483643, -2147483648, -3, 2, {-2147483643, -2147483646}, "range(-2147483643, -2147483648, -3)"},
    {-2147483648, 2147483647, 2147483647, 3, {-2147483648, -1, 2147483646},
     "range(-2147483648, 2147483647, 2147483647)"},
    {2147483647, -2147483648, -2147483648, 2, {2147483647, -1}, "range(2147483647, -2147483648, -2147483648)"},
    {-2147483648, 2147483647, 1, 4294967295, {-2147483648, -2147483647, -2147483646, -2147483645, -2147483644,
                                              -2147483643}, "range(-2147483648, 2147483647)"},
};

// Calls the type's constructor slot with one to three positional arguments and no keywords. Each
// value is narrowed to ql_int_t, so it must fit the machine word; ql_obj_new_int also takes values
// too large for a small int.
ql_obj_t new_range(std::vector<int64_t> args) {
    std::vector<ql_obj_t> objs;
    for (int64_t a : args) {
        objs.push_back(ql_obj_new_int((ql_int_t)a));
    }
    return QL_OBJ_TYPE_GET_SLOT(&ql_type_range, make_new)(&ql_type_range, objs.size(), 0, objs.data());
}

// Reads at most n items, which keeps a range of billions affordable. The iterator may live inside
// buf, so buf has to last as long as the loop.
std::vector<int> first_items(ql_obj_t range, size_t n) {
    std::vector<int> out;
    ql_obj_iter_buf_t buf;
    ql_obj_t iter = ql_getiter(range, &buf);
    // The count is tested first, so no item beyond the nth is fetched.
    for (ql_obj_t item; out.size() < n && (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        out.push_back((int)obj_test::bigint_value(item));
    }
    return out;
}

} // namespace

TEST_F(SeqTest, RangesMatchTheTable) {
    for (const range_case_t &c : range_cases) {
        SCOPED_TRACE(c.repr);
        ql_obj_t range = new_range({c.start, c.stop, c.step});
        EXPECT_EQ(repr(range), c.repr);
        // Compared by value, since the length itself may be a big int.
        EXPECT_EQ(obj_test::bigint_value(ql_obj_len(range)), c.len);
        EXPECT_EQ(ql_obj_is_true(range), c.len > 0);
        EXPECT_EQ(first_items(range, 6), c.first_items);
        if (c.len <= 6) {
            // The iteration ends after the last item even when the next
            // value would not fit the word.
            EXPECT_EQ(first_items(range, 7), c.first_items);
        }
        // Indexing computes each item on its own and must agree with what iteration gave.
        for (size_t i = 0; i < c.first_items.size(); ++i) {
            EXPECT_EQ(obj_test::bigint_value(ql_obj_subscr(range, ql_obj_new_small_int((ql_int_t)i), QL_OBJ_SIGNAL)),
                      c.first_items[i]);
        }
    }
}

TEST_F(SeqTest, RangeConstructionIndexingAndAttributes) {
    EXPECT_EQ(repr(new_range({5})), "range(0, 5)");
    EXPECT_EQ(repr(new_range({2, 5})), "range(2, 5)");
    // The items are 10, 7, 4, 1, so valid indexes run from -4 to 3; 4 and -5 below are the first
    // ones outside.
    ql_obj_t range = new_range({10, 0, -3});
    EXPECT_EQ(ql_obj_subscr(range, ql_obj_new_small_int(-1), QL_OBJ_SIGNAL), ql_obj_new_small_int(1));
    EXPECT_EQ(ql_obj_subscr(range, ql_obj_new_small_int(-4), QL_OBJ_SIGNAL), ql_obj_new_small_int(10));
    ql_obj_t beyond = ql_obj_new_small_int(4), before = ql_obj_new_small_int(-5);
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(range, beyond, QL_OBJ_SIGNAL); }), "IndexError: index out of range");
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(range, before, QL_OBJ_SIGNAL); }), "IndexError: index out of range");
    ql_obj_t slice = ql_obj_new_slice(ql_obj_new_small_int(1), QL_CONST_NONE, QL_CONST_NONE);
    // The slice starts at 10 - 3 = 7 and stops at 10 + 4 * -3 = -2, one step past the last item.
    // The original stop of 0 is not kept, although it would give the same items.
    EXPECT_EQ(repr(ql_obj_subscr(range, slice, QL_OBJ_SIGNAL)), "range(7, -2, -3)");
    ql_obj_t reversed = ql_obj_new_slice(QL_CONST_NONE, QL_CONST_NONE, ql_obj_new_small_int(-1));
    // Four items, the last at 3 * 536870912 = 1610612736. Reversed, the range starts there and
    // stops one step below 0, at -536870912.
    EXPECT_EQ(repr(ql_obj_subscr(new_range({0, 2147483647, 536870912}), reversed, QL_OBJ_SIGNAL)),
              "range(1610612736, -536870912, -536870912)");
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(range, slice, ql_obj_new_small_int(1)); }),
              "TypeError: 'range' object doesn't support item assignment");

    const qstr names[3] = {QL_QSTR_start, QL_QSTR_stop, QL_QSTR_step};
    const ql_int_t values[3] = {10, 0, -3};
    for (int i = 0; i < 3; ++i) {
        // Void in dest[0] asks the slot to load the attribute, and the value comes back in the
        // same place, so the pair is reset for each name.
        ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
        QL_OBJ_TYPE_GET_SLOT(&ql_type_range, attr)(range, names[i], dest);
        EXPECT_EQ(dest[0], ql_obj_new_small_int(values[i]));
    }
}

TEST_F(SeqTest, RangeStepZeroIsRefused) {
    // A plain array instead of new_range: the raise jumps out of the call, and the vectors in
    // new_range would never be destroyed.
    ql_obj_t args[3] = {ql_obj_new_small_int(0), ql_obj_new_small_int(5), ql_obj_new_small_int(0)};
    EXPECT_EQ(raised_text([&] { QL_OBJ_TYPE_GET_SLOT(&ql_type_range, make_new)(&ql_type_range, 3, 0, args); }),
              "ValueError: range step cannot be zero");
}
