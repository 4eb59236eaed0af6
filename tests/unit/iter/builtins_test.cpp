// enumerate, filter, map, zip and reversed over tuples, lists and
// classes, against what Python gives.
#include "iter_fixture.h"

#include "py/objexcept.h"
#include "py/runtime_raise.h"

using namespace iter_test;

namespace {

// Three distinct items whose values differ from their positions, so a mix-up of index and item
// would show in the output.
ql_obj_t abc() {
    return tuple({small(10), small(20), small(30)});
}

} // namespace

TEST_F(IterTest, EnumerateCountsFromStart) {
    EXPECT_EQ(drained(make(&ql_type_enumerate, {abc()})), "[(0, 10), (1, 20), (2, 30)]");
    EXPECT_EQ(drained(make(&ql_type_enumerate, {abc(), small(5)})), "[(5, 10), (6, 20), (7, 30)]");
    EXPECT_EQ(drained(make(&ql_type_enumerate, {abc(), small(-2)})), "[(-2, 10), (-1, 20), (0, 30)]");
    // The count goes on past the small ints and starts from big ints.
    ql_obj_t big = ql_binary_op(QL_BINARY_OP_LSHIFT, small(1), small(40));
    EXPECT_EQ(drained(make(&ql_type_enumerate, {tuple({small(1), small(2)}), big})),
              "[(1099511627776, 1), (1099511627777, 2)]");
    // Here the counter starts as the largest small int and leaves the range on its first step. The
    // expected text is computed in 64 bits so that the sum is plain arithmetic, independent of the
    // integer code.
    ql_obj_t top = small(QL_SMALL_INT_MAX);
    EXPECT_EQ(drained(make(&ql_type_enumerate, {tuple({small(1), small(2)}), top})),
              "[(" + std::to_string(QL_SMALL_INT_MAX) + ", 1), (" + std::to_string((int64_t)QL_SMALL_INT_MAX + 1) +
                  ", 2)]");
}

TEST_F(IterTest, EnumerateTakesKeywordsAndChecksStart) {
    ql_obj_t args[] = {abc(), runtime_test::q(QL_QSTR_start), small(7)};
    // The two counts mean one positional argument and one keyword pair; the pair follows the
    // positional argument as name, then value.
    ql_obj_t e = ql_call_function_n_kw(type_obj(&ql_type_enumerate), 1, 1, args);
    EXPECT_EQ(drained(e), "[(7, 10), (8, 20), (9, 30)]");
    // Nothing is drained in these two checks, so both the start value and the iterable must be
    // examined while the object is being constructed.
    EXPECT_EQ(raised_text([] { make(&ql_type_enumerate, {abc(), tuple({})}); }),
              "TypeError: can't convert tuple to int");
    EXPECT_EQ(raised_text([] { make(&ql_type_enumerate, {small(3)}); }), "TypeError: 'int' object isn't iterable");
}

TEST_F(IterTest, FilterWithNoneAndWithAFunction) {
    ql_obj_t mixed = list({small(0), small(1), QL_CONST_NONE, small(2), QL_CONST_FALSE, small(3)});
    // With None in place of a function each item is judged by its own truth, so 0, None and False
    // drop out.
    EXPECT_EQ(drained(make(&ql_type_filter, {QL_CONST_NONE, mixed})), "[1, 2, 3]");
    ql_obj_t odd = native([](size_t, const ql_obj_t *args) {
        return ql_obj_new_bool(ql_obj_small_int_value(args[0]) & 1);
    });
    EXPECT_EQ(drained(make(&ql_type_filter, {odd, tuple({small(1), small(2), small(3), small(4)})})), "[1, 3]");
    EXPECT_EQ(drained(make(&ql_type_filter, {odd, tuple({})})), "[]");
    // Comparing the first ten characters, "TypeError:", checks the type and leaves the wording
    // about argument counts free.
    EXPECT_EQ(raised_text([&] { make(&ql_type_filter, {odd}); }).substr(0, 10), "TypeError:");
    EXPECT_EQ(raised_text([&] { make(&ql_type_filter, {odd, small(1)}); }),
              "TypeError: 'int' object isn't iterable");
}

TEST_F(IterTest, MapStopsWithTheShortestIterable) {
    // Raises the first argument to the power of the last. The arguments play different parts, so
    // passing them in the wrong order would change the result.
    ql_obj_t power = native([](size_t n, const ql_obj_t *args) {
        ql_int_t r = 1;
        for (ql_int_t i = 0; i < ql_obj_small_int_value(args[n - 1]); i++) {
            r *= ql_obj_small_int_value(args[0]);
        }
        return small(r);
    });
    // One list has two items and the other one, in either position. The first call gives 2^3 = 8
    // and the second 3^2 = 9; the leftover item never reaches the function.
    EXPECT_EQ(drained(make(&ql_type_map, {power, list({small(2), small(3)}), list({small(3)})})), "[8]");
    EXPECT_EQ(drained(make(&ql_type_map, {power, list({small(3)}), list({small(2), small(4)})})), "[9]");
    // Returns how many arguments it was given, which shows that each call receives one item per
    // iterable: 3 for three iterables, 1 for one.
    ql_obj_t count = native([](size_t n, const ql_obj_t *) { return small((ql_int_t)n); });
    EXPECT_EQ(drained(make(&ql_type_map, {count, abc(), abc(), abc()})), "[3, 3, 3]");
    EXPECT_EQ(drained(make(&ql_type_map, {count, abc()})), "[1, 1, 1]");
    EXPECT_EQ(raised_text([&] { make(&ql_type_map, {count}); }).substr(0, 10), "TypeError:");
    EXPECT_EQ(raised_text([&] { make(&ql_type_map, {count, abc(), small(1)}); }),
              "TypeError: 'int' object isn't iterable");
}

TEST_F(IterTest, ZipStopsWithTheShortestIterable) {
    // With no iterable there is nothing that could run out, yet the result must be empty and not
    // endless.
    EXPECT_EQ(drained(make(&ql_type_zip, {})), "[]");
    EXPECT_EQ(drained(make(&ql_type_zip, {abc()})), "[(10,), (20,), (30,)]");
    EXPECT_EQ(drained(make(&ql_type_zip, {abc(), list({small(1), small(2)})})), "[(10, 1), (20, 2)]");
    EXPECT_EQ(drained(make(&ql_type_zip, {abc(), tuple({})})), "[]");
    EXPECT_EQ(raised_text([&] { make(&ql_type_zip, {abc(), small(1)}); }),
              "TypeError: 'int' object isn't iterable");
}

TEST_F(IterTest, ReversedReadsASequenceFromItsEnd) {
    EXPECT_EQ(drained(make(&ql_type_reversed, {abc()})), "[30, 20, 10]");
    EXPECT_EQ(drained(make(&ql_type_reversed, {list({})})), "[]");
    // A class with __len__ and __getitem__ only.
    ql_obj_t squares = make_class(QL_QSTR_R, {},
        {{QL_QSTR___len__, method([](size_t, const ql_obj_t *) { return small(3); })},
         {QL_QSTR___getitem__, method([](size_t, const ql_obj_t *args) {
              ql_int_t i = ql_obj_small_int_value(args[1]);
              return small(i * i);
          })}});
    EXPECT_EQ(drained(make(&ql_type_reversed, {call(squares, {})})), "[4, 1, 0]");
    // An int fails at the request for its length, so the message is about len() and not about
    // iteration.
    EXPECT_EQ(raised_text([] { make(&ql_type_reversed, {small(3)}); }),
              "TypeError: object of type 'int' has no len()");
}

TEST_F(IterTest, ReversedReturnsWhatReversedMethodGives) {
    // Even something that is not an iterator.
    ql_obj_t cls = make_class(QL_QSTR_R, {},
        {{QL_QSTR___reversed__, method([](size_t, const ql_obj_t *) { return small(42); })}});
    // The result is compared with the bare small int: it is passed through as it is, with no check
    // that it can be iterated.
    EXPECT_EQ(make(&ql_type_reversed, {call(cls, {})}), small(42));
}

TEST_F(IterTest, GetItemIterationEndsAtIndexErrorOnly) {
    auto limited = [](qstr exc) {
        // Static, so the inner lambda can read it without a capture. Each call of limited
        // overwrites it, and the value is read only when index 3 is reached, so one class has to
        // be drained before the next is made.
        static qstr raised;
        raised = exc;
        return make_class(QL_QSTR_R, {}, {{QL_QSTR___getitem__, method([](size_t, const ql_obj_t *args) {
                                             ql_int_t i = ql_obj_small_int_value(args[1]);
                                             if (i == 3) {
                                                 ql_raise_msg(raised == QL_QSTR_IndexError ? &ql_type_IndexError
                                                                                           : &ql_type_KeyError,
                                                              nullptr);
                                             }
                                             return small(i * 10);
                                         })}});
    };
    // Indexes 0, 1 and 2 give 0, 10 and 20. The IndexError at 3 counts as the normal end and does
    // not reach the caller.
    EXPECT_EQ(drained(call(limited(QL_QSTR_IndexError), {})), "[0, 10, 20]");
    // Any other exception must pass through the iteration. It was raised without a message, so
    // nothing follows the colon.
    EXPECT_EQ(raised_text([&] { drained(call(limited(QL_QSTR_KeyError), {})); }), "KeyError: ");
}

TEST_F(IterTest, IteratorsAreTheirOwnIterators) {
    for (ql_obj_t it : {make(&ql_type_enumerate, {abc()}), make(&ql_type_filter, {QL_CONST_NONE, abc()}),
                        make(&ql_type_zip, {abc()}), make(&ql_type_reversed, {abc()})}) {
        // Equality of object words means the same object comes back, so calling iter on a
        // half-used iterator does not restart it.
        EXPECT_EQ(ql_getiter(it, nullptr), it);
    }
}

TEST_F(IterTest, MapAndZipLoseItemsTakenInTheirLastStep) {
    // As in Python: the step that finds the second iterable exhausted has
    // already taken an item from the first.
    ql_obj_t add = native([](size_t, const ql_obj_t *args) {
        return small(ql_obj_small_int_value(args[0]) + ql_obj_small_int_value(args[1]));
    });
    // An iterator is passed in and not the list, so its position can still be read after the map
    // is done. Step one takes 1 and 10 and gives 11; step two takes 2, finds the other list empty
    // and drops it, so the next item is 3.
    ql_obj_t first = ql_getiter(list({small(1), small(2), small(3)}), nullptr);
    EXPECT_EQ(drained(make(&ql_type_map, {add, first, list({small(10)})})), "[11]");
    EXPECT_EQ(ql_iternext(first), small(3));
    ql_obj_t again = ql_getiter(list({small(1), small(2), small(3)}), nullptr);
    EXPECT_EQ(drained(make(&ql_type_zip, {again, list({small(10)})})), "[(1, 10)]");
    EXPECT_EQ(ql_iternext(again), small(3));
}
