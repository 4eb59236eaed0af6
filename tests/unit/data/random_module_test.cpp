// The random and rainbowio module functions as Python calls them.
#include "bindings_fixture.h"

#include "py/objfloat.h"
#include "py/objint.h"

#include <set>
#include "shared-bindings/rainbowio/__init__.h"
#include "shared-bindings/random/__init__.h"

using namespace runtime_test;
using data_test::call;

namespace {

class RandomModule : public RuntimeTest {
protected:
    // Looks the function up in the module's globals by name for each call, as an attribute access
    // from Python would.
    ql_obj_t random(qstr name, std::initializer_list<ql_obj_t> args) { return call(random_module_globals, name, args); }
};

TEST_F(RandomModule, GlobalsInOrder) {
    const qstr names[] = {QL_QSTR___name__, QL_QSTR_seed,   QL_QSTR_getrandbits, QL_QSTR_randrange,
                          QL_QSTR_randint,  QL_QSTR_choice, QL_QSTR_random,      QL_QSTR_uniform};
    // An ASSERT, so that a table with fewer entries stops the test before the loop indexes past
    // its end.
    ASSERT_EQ(random_module_globals.map.used, std::size(names));
    for (size_t i = 0; i < std::size(names); i++) {
        EXPECT_EQ(random_module_globals.map.table[i].key, q(names[i])) << i;
    }
    EXPECT_EQ(random_module_globals.map.table[0].value, q(QL_QSTR_random));
}

TEST_F(RandomModule, SeedTruncatesTo32BitsAndRepeats) {
    random(QL_QSTR_seed, {small(0)});
    EXPECT_EQ(int_value(random(QL_QSTR_getrandbits, {small(32)})), 0x001E8CEC);
    EXPECT_EQ(int_value(random(QL_QSTR_getrandbits, {small(32)})), 0x54BCAB50);
    // 2^32 + 12345 seeds as 12345.
    random(QL_QSTR_seed, {ql_obj_new_int_from_ll((1LL << 32) + 12345)});
    // Only the low 32 bits of the seed count, so this is the first output for seed 12345, the same
    // value that the generator's own test expects.
    EXPECT_EQ(int_value(random(QL_QSTR_getrandbits, {small(32)})), 0x0034E70A);
    EXPECT_EQ(random(QL_QSTR_seed, {small(1)}), QL_CONST_NONE);
}

TEST_F(RandomModule, Errors) {
    // n_args says how many entries of args are passed on. An error ending in "ValueError: " stands
    // for an exception with an empty message, since the whole text is compared.
    struct {
        qstr fun;
        size_t n_args;
        ql_obj_t args[3];
        const char *error;
    } const cases[] = {
        {QL_QSTR_getrandbits, 1, {small(33)}, "ValueError: "},
        {QL_QSTR_getrandbits, 1, {small(-1)}, "ValueError: "},
        {QL_QSTR_randrange, 1, {small(0)}, "ValueError: stop not reachable from start"},
        {QL_QSTR_randrange, 2, {small(5), small(5)}, "ValueError: stop not reachable from start"},
        {QL_QSTR_randrange, 3, {small(0), small(10), small(-1)}, "ValueError: invalid step"},
        {QL_QSTR_randrange, 3, {small(10), small(0), small(3)}, "ValueError: invalid step"},
        {QL_QSTR_randrange, 3, {small(0), small(10), small(0)}, "ValueError: randrange step cannot be zero"},
        {QL_QSTR_randint, 2, {small(4), small(3)}, "ValueError: "},
        {QL_QSTR_choice, 1, {QL_CONST_EMPTY_TUPLE}, "IndexError: empty sequence"},
    };
    // The rows cover empty ranges, steps that point away from the stop (0 to 10 by -1, 10 to 0 by
    // 3), a zero step and reversed randint bounds.
    for (const auto &c : cases) {
        EXPECT_EQ(raised_text([&] { return call(random_module_globals, c.fun, c.n_args, c.args); }), c.error) << qstr_str(c.fun);
    }
}

TEST_F(RandomModule, IntegersStayInRange) {
    random(QL_QSTR_seed, {small(5)});
    for (int i = 0; i < 200; i++) {
        int64_t v = int_value(random(QL_QSTR_randrange, {small(5)}));
        ASSERT_TRUE(v >= 0 && v < 5) << v;
        // The stop is exclusive and need not be hit: from 10 by -3 the values are 10, 7, 4 and 1,
        // as the next one, -2, lies beyond 0.
        v = int_value(random(QL_QSTR_randrange, {small(10), small(0), small(-3)}));
        ASSERT_TRUE(v == 10 || v == 7 || v == 4 || v == 1) << v;
        // The widest range that small ints can name. Its length is larger than QL_SMALL_INT_MAX,
        // so it cannot itself be handled as a small int.
        v = int_value(random(QL_QSTR_randrange, {small(QL_SMALL_INT_MIN), small(QL_SMALL_INT_MAX)}));
        ASSERT_TRUE(v >= QL_SMALL_INT_MIN && v < QL_SMALL_INT_MAX) << v;
        // Unlike randrange, randint includes its upper bound, so (3, 3) has one possible value
        // instead of being empty.
        ASSERT_EQ(int_value(random(QL_QSTR_randint, {small(3), small(3)})), 3);
        v = int_value(random(QL_QSTR_randint, {small(-2), small(2)}));
        ASSERT_TRUE(v >= -2 && v <= 2) << v;
    }
    // getrandbits(0) gives 0 and leaves the sequence where it was.
    random(QL_QSTR_seed, {small(0)});
    EXPECT_EQ(random(QL_QSTR_getrandbits, {small(0)}), small(0));
    EXPECT_EQ(int_value(random(QL_QSTR_getrandbits, {small(32)})), 0x001E8CEC);
}

// A sequence of three items that answers len() and subscription only, and
// counts the subscriptions.
struct three_items_t {
    // Must stay first: the runtime finds an object's type through the base at its start.
    ql_obj_base_t base;
    int subscriptions;
};

ql_obj_t three_items_unary_op(ql_unary_op_t op, ql_obj_t) {
    return op == QL_UNARY_OP_LEN ? small(3) : QL_OBJ_VOID;
}

ql_obj_t three_items_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    // QL_OBJ_SIGNAL marks a read; a store would pass the new value here.
    EXPECT_EQ(value, QL_OBJ_SIGNAL);
    ((three_items_t *)QL_OBJ_TO_PTR(self))->subscriptions++;
    // Indices 0, 1 and 2 give 10, 20 and 30, so an item tells which index was asked for.
    return small(10 * (ql_obj_small_int_value(index) + 1));
}

QL_DEFINE_CONST_OBJ_TYPE(three_items_type, QL_QSTR_tuple, QL_TYPE_FLAG_NONE, unary_op, three_items_unary_op, subscr,
                         three_items_subscr);

TEST_F(RandomModule, ChoiceSubscriptsTheSequence) {
    three_items_t seq = {{&three_items_type}, 0};
    std::set<ql_obj_t> seen;
    // With even draws, the chance that 100 of them miss one of three items is negligible, so the
    // full set can be demanded.
    for (int i = 0; i < 100; i++) {
        seen.insert(random(QL_QSTR_choice, {QL_OBJ_FROM_PTR(&seq)}));
    }
    EXPECT_EQ(seen, (std::set<ql_obj_t>{small(10), small(20), small(30)}));
    // One subscription per call shows that choice neither walks nor copies the sequence.
    EXPECT_EQ(seq.subscriptions, 100);
}

TEST_F(RandomModule, FloatsStayInRange) {
    for (int i = 0; i < 200; i++) {
        ql_obj_t f = random(QL_QSTR_random, {});
        ASSERT_TRUE(ql_obj_is_float(f));
        ASSERT_GE(ql_obj_float_get(f), 0.0f);
        ASSERT_LT(ql_obj_float_get(f), 1.0f);
        // Mixes an int and a float bound, as both must be accepted. The upper end is allowed here,
        // while random() must stay below 1.
        float u = ql_obj_float_get(random(QL_QSTR_uniform, {small(2), ql_obj_new_float(2.5f)}));
        ASSERT_GE(u, 2.0f);
        ASSERT_LE(u, 2.5f);
    }
}

class RainbowioModule : public RuntimeTest {};

TEST_F(RainbowioModule, ColorwheelTakesNumbers) {
    EXPECT_EQ(rainbowio_module_globals.map.table[0].value, q(QL_QSTR_rainbowio));
    EXPECT_EQ(call(rainbowio_module_globals, QL_QSTR_colorwheel, {small(0)}), small(0xFF0000));
    // True counts as position 1: 1 * 3 = 3 goes to green and 255 - 3 = 0xFC stays in red.
    EXPECT_EQ(call(rainbowio_module_globals, QL_QSTR_colorwheel, {QL_CONST_TRUE}), small(0xFC0300));
    EXPECT_EQ(call(rainbowio_module_globals, QL_QSTR_colorwheel, {ql_obj_new_float(42.5f)}), small(0x807F00));
    EXPECT_EQ(call(rainbowio_module_globals, QL_QSTR_colorwheel, {small(-86)}), small(0x0000FF));
    // None is not a number, so some exception must come; its wording is left open.
    EXPECT_NE(raised_text([] { return call(rainbowio_module_globals, QL_QSTR_colorwheel, {QL_CONST_NONE}); }), "");
}

} // namespace
