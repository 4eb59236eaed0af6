// The built-in functions called through the runtime, with their results
// and error messages.
#include "builtins_fixture.h"

#include "py/objmodule.h"

using namespace builtins_test;

TEST_F(BuiltinsTest, ErrorMessages) {
    struct case_t {
        qstr name;
        // An initializer_list doesn't own its elements. The arrays behind these braces last as
        // long as `cases`, so a case_t must not be copied out of this test.
        std::initializer_list<ql_obj_t> args;
        const char *expected;
    };
    // Built per test: the arguments live on this test's heap.
    const case_t cases[] = {
        {QL_QSTR_len, {small(5)}, "TypeError: object of type 'int' has no len()"},
        {QL_QSTR_chr, {small(0x110000)}, "ValueError: chr() arg not in range(0x110000)"},
        {QL_QSTR_chr, {small(-1)}, "ValueError: chr() arg not in range(0x110000)"},
        {QL_QSTR_ord, {str("ab")}, "TypeError: ord() expected a character, but string of length 2 found"},
        {QL_QSTR_min, {list({})}, "ValueError: arg is an empty sequence"},
        {QL_QSTR_max, {tuple({})}, "ValueError: arg is an empty sequence"},
        {QL_QSTR_pow, {small(2), small(3), small(5)}, "NotImplementedError: 3-arg pow() not supported"},
        {QL_QSTR_sorted, {list({}), QL_CONST_NONE}, "TypeError: must use keyword argument for key function"},
    };
    // raised gives "" when a call returns normally, so a built-in that stops raising fails its row
    // as well as one whose message changes.
    for (const auto &c : cases) {
        EXPECT_EQ(raised(c.name, c.args), c.expected) << qstr_str(c.name);
    }
}

TEST_F(BuiltinsTest, CharactersAndCodePoints) {
    // This compares handles and not text: for an ASCII character chr has to give the interned
    // string itself.
    EXPECT_EQ(call(QL_QSTR_chr, {small(65)}), q(QL_QSTR_A));
    // U+20AC takes three UTF-8 bytes: its bits split as 0010, 000010 and 101100, which gives E2,
    // 82 and AC.
    EXPECT_EQ(repr(call(QL_QSTR_chr, {small(0x20AC)})), "'\xE2\x82\xAC'");
    EXPECT_EQ(call(QL_QSTR_ord, {str("\xE2\x82\xAC")}), small(0x20AC));
    // 0x10FFFF is the largest code point accepted, one below the limit named in chr's error
    // message, so this round trip covers the upper edge.
    EXPECT_EQ(call(QL_QSTR_ord, {call(QL_QSTR_chr, {small(0x10FFFF)})}), small(0x10FFFF));
}

TEST_F(BuiltinsTest, MinMaxTakeKeyAndDefault) {
    ql_obj_t items = list({small(3), small(-7), small(5)});
    EXPECT_EQ(call(QL_QSTR_min, {items}), small(-7));
    EXPECT_EQ(call(QL_QSTR_max, {small(3), small(-7), small(5)}), small(5));
    // The keys are 3, 7 and 5, so the second item wins, and max returns the item -7 itself rather
    // than its key 7.
    EXPECT_EQ(call(QL_QSTR_max, {items}, {{QL_QSTR_key, ql_load_global(QL_QSTR_abs)}}), small(-7));
    // An empty list without a default raises ValueError, as the ErrorMessages table expects; the
    // default replaces that error.
    EXPECT_EQ(call(QL_QSTR_min, {list({})}, {{QL_QSTR_default, small(42)}}), small(42));
    // Ties: the first of the equal extremes wins.
    ql_obj_t a = str("x");
    ql_obj_t b = str("x");
    EXPECT_EQ(call(QL_QSTR_min, {a, b}), a);
    EXPECT_EQ(call(QL_QSTR_max, {a, b}), a);
}

TEST_F(BuiltinsTest, RoundIntegersAndFloats) {
    struct case_t {
        ql_obj_t x;
        ql_obj_t ndigits; // null: absent
        const char *expected;
    };
    // Ties go to the even neighbour: 25 at -1 digits lies between 20 and 30 and gives 20, 35 gives
    // 40, and 150 at -2 digits gives 200. The same holds for floats, where 2.5 gives 2 and 1.25
    // gives 1.2. A float rounded without ndigits becomes an integer, but with ndigits, even 0, it
    // stays a float, hence "3.0".
    const case_t cases[] = {
        {small(25), small(-1), "20"},  {small(35), small(-1), "40"},   {small(-25), small(-1), "-20"},
        {small(149), small(-2), "100"}, {small(150), small(-2), "200"}, {small(7), small(2), "7"},
        {small(7), QL_OBJ_VOID, "7"},   {ql_obj_new_float(2.5f), QL_OBJ_VOID, "2"},
        {ql_obj_new_float(3.5f), QL_OBJ_VOID, "4"}, {ql_obj_new_float(-0.5f), QL_OBJ_VOID, "0"},
        {ql_obj_new_float(1.25f), small(1), "1.2"}, {ql_obj_new_float(2.675f), small(0), "3.0"},
    };
    for (const auto &c : cases) {
        // An absent ndigits has to be left out of the call, since the number of arguments decides
        // whether a float comes back as an integer.
        ql_obj_t result = c.ndigits == QL_OBJ_VOID ? call(QL_QSTR_round, {c.x}) : call(QL_QSTR_round, {c.x, c.ndigits});
        EXPECT_EQ(repr(result), c.expected) << repr(c.x);
    }
}

TEST_F(BuiltinsTest, SortedAndSum) {
    ql_obj_t items = tuple({small(3), small(-7), small(5)});
    EXPECT_EQ(repr(call(QL_QSTR_sorted, {items})), "[-7, 3, 5]");
    EXPECT_EQ(repr(call(QL_QSTR_sorted, {items}, {{QL_QSTR_reverse, QL_CONST_TRUE}})), "[5, 3, -7]");
    // The keys 3, 7 and 5 set the order, but the list holds the original items, so -7 comes last
    // with its sign.
    EXPECT_EQ(repr(call(QL_QSTR_sorted, {items}, {{QL_QSTR_key, ql_load_global(QL_QSTR_abs)}})), "[3, 5, -7]");
    EXPECT_EQ(repr(items), "(3, -7, 5)") << "the argument is not sorted in place";
    EXPECT_EQ(call(QL_QSTR_sum, {items}), small(1));
    // The second argument is the start value: 10 + 3 - 7 + 5 = 11.
    EXPECT_EQ(call(QL_QSTR_sum, {items, small(10)}), small(11));
    EXPECT_EQ(repr(call(QL_QSTR_sum, {list({ql_obj_new_float(0.5f)}), ql_obj_new_float(1.0f)})), "1.5");
}

TEST_F(BuiltinsTest, NumberFormatting) {
    EXPECT_EQ(repr(call(QL_QSTR_bin, {small(5)})), "'0b101'");
    EXPECT_EQ(repr(call(QL_QSTR_bin, {small(-5)})), "'-0b101'");
    EXPECT_EQ(repr(call(QL_QSTR_hex, {small(255)})), "'0xff'");
    EXPECT_EQ(repr(call(QL_QSTR_oct, {small(-8)})), "'-0o10'");
    // Division rounds towards minus infinity, so -7 // 2 is -4 and the remainder is -7 - (-4 * 2)
    // = 1, with the sign of the divisor.
    EXPECT_EQ(repr(call(QL_QSTR_divmod, {small(-7), small(2)})), "(-4, 1)");
    EXPECT_EQ(call(QL_QSTR_abs, {small(-3)}), small(3));
}

TEST_F(BuiltinsTest, AllAnyStopAtTheAnswer) {
    // With no items nothing can contradict all and nothing can satisfy any, so the empty list
    // gives True for one and False for the other.
    EXPECT_EQ(call(QL_QSTR_all, {list({})}), QL_CONST_TRUE);
    EXPECT_EQ(call(QL_QSTR_any, {list({})}), QL_CONST_FALSE);
    EXPECT_EQ(call(QL_QSTR_all, {list({small(1), small(0), small(2)})}), QL_CONST_FALSE);
    EXPECT_EQ(call(QL_QSTR_any, {list({small(0), small(2)})}), QL_CONST_TRUE);
}

TEST_F(BuiltinsTest, PrintJoinsWithSepAndEnd) {
    // The string appears without quotes: print uses the str form of its arguments, not the repr.
    // take_console also empties the capture, so the checks below see just their own output.
    call(QL_QSTR_print, {small(1), str("a"), QL_CONST_NONE});
    EXPECT_EQ(take_console(), "1 a None\n");
    call(QL_QSTR_print, {small(1), small(2)}, {{QL_QSTR_sep, str("--")}, {QL_QSTR_end, str("!")}});
    EXPECT_EQ(take_console(), "1--2!");
    call(QL_QSTR_print, {});
    EXPECT_EQ(take_console(), "\n");
}

TEST_F(BuiltinsTest, IsinstanceTakesTuples) {
    ql_obj_t int_type = ql_load_global(QL_QSTR_int);
    ql_obj_t str_type = ql_load_global(QL_QSTR_str);
    EXPECT_EQ(call(QL_QSTR_isinstance, {small(1), int_type}), QL_CONST_TRUE);
    EXPECT_EQ(call(QL_QSTR_isinstance, {small(1), tuple({str_type, int_type})}), QL_CONST_TRUE);
    EXPECT_EQ(call(QL_QSTR_isinstance, {small(1), tuple({str_type})}), QL_CONST_FALSE);
}

TEST_F(BuiltinsTest, AttributeFunctions) {
    ql_obj_t sys = ql_module_get_builtin(QL_QSTR_sys, false);
    EXPECT_EQ(call(QL_QSTR_getattr, {sys, str("platform")}), q(QL_QSTR_Zephyr));
    // The third argument turns a missing attribute into a plain result; the next check makes the
    // same lookup without it and gets the AttributeError.
    EXPECT_EQ(call(QL_QSTR_getattr, {sys, str("nothing"), small(3)}), small(3));
    EXPECT_EQ(raised(QL_QSTR_getattr, {sys, str("nothing")}), "AttributeError: 'module' object has no attribute 'nothing'");
    EXPECT_EQ(call(QL_QSTR_hasattr, {sys, str("byteorder")}), QL_CONST_TRUE);
    EXPECT_EQ(call(QL_QSTR_hasattr, {sys, str("nothing")}), QL_CONST_FALSE);
    // A built-in module other than builtins and sys takes no new names.
    ql_obj_t gc = ql_module_get_builtin(QL_QSTR_gc, false);
    // Any non-empty text will do here: the check is that the store raises, not which error it
    // gives.
    EXPECT_NE(raised(QL_QSTR_setattr, {gc, str("x"), small(1)}), "");
}
