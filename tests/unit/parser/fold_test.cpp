// Constant folding while the tree is built.
#include <errno.h>

#include "parser_fixture.h"

using namespace parser_test;

// Each table pairs a source text with the printed form of the tree it must give, and expect_cases
// runs every row through the given text function. In that form a bare number is a small int, #
// marks a constant held as an object, and a rule name in parentheses is a node that was left in
// the tree. A fold therefore shows as a single value where an operator node would otherwise stand.
// The later tests go from expressions to whole statements and const declarations.
TEST_F(ParserTest, IntegerArithmeticFolds) {
    // Several rows check precedence along with the value: -2 ** 2 is -(2 ** 2), and 6 & 3 ^ 1 is
    // (6 & 3) ^ 1, so 2 ^ 1 = 3. The rows with negative operands tell flooring from truncation: -7
    // // 2 would be -3 if truncated.
    static const case_t cases[] = {
        {"2 + 3 * 4", "14"},
        {"(2 + 3) * 4", "20"},
        {"7 // 2", "3"},
        {"-7 // 2", "-4"},
        {"-7 % 3", "2"},
        {"7 % -3", "-2"},
        {"1 << 10 | 3", "1027"},
        {"-1 >> 100", "-1"},
        {"6 & 3 ^ 1", "3"},
        {"~5", "-6"},
        {"--5", "5"},
        {"+5", "5"},
        {"-2 ** 2", "-4"},
        {"2 ** -1", "#0.5"},
        {"0x10 + 0o10 + 0b10", "26"},
        // Small ints hold 31 bits; beyond is a big-int constant.
        {"0x3fffffff", "1073741823"},
        {"0x3fffffff + 1", "#1073741824"},
        {"-0x40000000", "-1073741824"},
        {"-0x40000000 - 1", "#-1073741825"},
        {"1 << 30", "#1073741824"},
        {"1 << 29", "536870912"},
        {"2 ** 40", "#1099511627776"},
        {"65536 * 65536", "#4294967296"},
    };
    expect_cases(cases, expr_text);
}

// Single precision with the two lowest bits of the object word dropped,
// as the board computes.
TEST_F(ParserTest, FloatsFoldAtSinglePrecision) {
    // The expected digits include the loss in the object word. 1 / 3 is 0x3EAAAAAB, which reads
    // back as 0x3EAAAAAA and prints as 0.33333331. Each literal and each result passes through a
    // word, so errors add up: 1e10 already reads back as 10000001024 before it is multiplied.
    static const case_t cases[] = {
        {"1 / 2", "#0.5"},
        {"1.5 * 2", "#3.0"},
        {"0.1 + 0.2", "#0.30000001"},
        {"1 / 3", "#0.33333331"},
        {"-0.0", "#-0.0"},
        {"0.0", "#0.0"},
        {"-(0.0)", "#-0.0"},
        {"2.0 ** 0.5", "#1.4142132"},
        {"1e10 * 10", "#1.0000002e+11"},
    };
    expect_cases(cases, expr_text);
}

// What raises at run time stays in the tree, so that it raises there.
TEST_F(ParserTest, FoldingLeavesWhatWouldRaise) {
    // The operands are still folded when the operator is not: (-8.0) ** 0.5 keeps its power node,
    // but the base has become the constant -8.0. An error in a fold must not surface as an error
    // of the parse, since the expression may never be reached.
    static const case_t cases[] = {
        {"1 / 0", "(term 1 / 0)"},
        {"1 // 0", "(term 1 // 0)"},
        {"1 % 0", "(term 1 % 0)"},
        {"1.0 / 0", "(term #1.0 / 0)"},
        {"1 << -1", "(shift_expr 1 << -1)"},
        {"2 @ 3", "(term 2 @ 3)"},
        {"~1.5", "(factor_2 ~ #1.5)"},
        {"(-8.0) ** 0.5", "(power #-8.0 #0.5)"},
        {"2 ** 100", "(power 2 100)"},
        {"1 + x", "(arith_expr 1 + x)"},
        // No partial folding: 1 + 2 stays beside x.
        {"1 + 2 + x", "(arith_expr 1 + 2 + x)"},
        {"x + 1 + 2", "(arith_expr x + 1 + 2)"},
        {"1 + 2j", "(arith_expr 1 + #0.0+2.0j)"},
        {"'a' + 'b'", "(arith_expr 'a' + 'b')"},
        {"True + 1", "(arith_expr KW:True + 1)"},
    };
    expect_cases(cases, expr_text);
}

// A power or shift whose result could pass 4096 bits is not computed
// while compiling (it could take minutes); it runs only if reached.
TEST_F(ParserTest, HugeIntResultsAreLeftForRunTime) {
    // The limit goes by a bound, not by the exact size. 3 takes two bits, so 3 ** 2049 is bounded
    // by 4098 bits, although the true result has 3248. Bases 0, 1 and -1 never grow, so their
    // exponent does not matter. In (2 ** 3) ** 2000 the inner power is folded first, which leaves
    // 8 as the base.
    static const case_t cases[] = {
        {"7 ** 100000000", "(power 7 100000000)"},
        {"2 ** 4097", "(power 2 4097)"},
        {"(-2) ** 4097", "(power -2 4097)"},
        {"3 ** 2049", "(power 3 2049)"},
        {"1 << 4096", "(shift_expr 1 << 4096)"},
        {"1 << 1000000000", "(shift_expr 1 << 1000000000)"},
        {"(2 ** 3) ** 2000", "(power 8 2000)"},
        // Results that stay small are folded as before.
        {"1 ** 1000000", "1"},
        {"(-1) ** 1000001", "-1"},
        {"0 ** 1000000", "0"},
        {"2 ** -1", "#0.5"},
    };
    expect_cases(cases, expr_text);
}

TEST_F(ParserTest, LogicalConstantsFold) {
    // A constant that decides the result ends the chain, so y is dropped after True. One that does
    // not decide is dropped itself, as the 0 in 0 or x. In x or 0 the 0 must stay, because it is
    // the value when x is false, and x must stay because only run time knows it.
    static const case_t cases[] = {
        {"x or True or y", "(or_test x KW:True)"},
        {"False and f()", "KW:False"},
        {"True and x", "x"},
        {"0 or x", "x"},
        {"x or 0", "(or_test x 0)"},
        {"0 or ''", "''"},
        {"1 and 2 and 3", "3"},
        {"x and 0 and y", "(and_test x 0)"},
        {"not 0", "KW:True"},
        {"not 'a'", "KW:False"},
        {"not None", "KW:True"},
        {"not x", "(not_test_2 x)"},
        {"not 2 + 3", "KW:False"},
        {"x or 1 + 1", "(or_test x 2)"},
    };
    expect_cases(cases, expr_text);
}

TEST_F(ParserTest, ErrnoNamesFoldToTheBoardsNumbers) {
    // Only a known name directly after errno, with nothing further behind it, is replaced. An
    // unknown name stays an attribute lookup and is not a syntax error. EAGAIN is 11, so the row
    // with + 1 shows that the number takes part in further folding.
    static const case_t cases[] = {
        {"errno.ENOENT", "2"},
        {"errno.ETIMEDOUT", "116"},
        {"errno.EINPROGRESS", "119"},
        {"errno.EOPNOTSUPP", "95"},
        {"errno.EAGAIN + 1", "12"},
        {"errno.NOPE", "(atom_expr_normal errno (trailer_period NOPE))"},
        {"os.ENOENT", "(atom_expr_normal os (trailer_period ENOENT))"},
        {"errno.ENOENT.x", "(atom_expr_normal errno (atom_expr_trailers (trailer_period ENOENT) (trailer_period x)))"},
        {"errno.errorcode", "(atom_expr_normal errno (trailer_period errorcode))"},
    };
    expect_cases(cases, expr_text);
}

TEST_F(ParserTest, ConstantTuples) {
    // A tuple becomes a constant only when every item is one, and inner tuples are folded before
    // the outer one looks at them. Lists stay as nodes even with constant items, because each
    // evaluation has to make a new list that can be changed. The arguments of f(1, 2) are no
    // tuple, while those of f((1, 2)) are one.
    static const case_t cases[] = {
        {"(1,)", "#(1,)"},
        {"(1, 2)", "#(1, 2)"},
        {"(1, 2, 3)", "#(1, 2, 3)"},
        {"(1, 2,)", "#(1, 2)"},
        {"(1, 2, 3,)", "#(1, 2, 3)"},
        {"(x, y,)", "(atom_paren (testlist_comp x y))"},
        {"(1, 'a', None, ..., 2.5, ())", "#(1, 'a', None, Ellipsis, 2.5, ())"},
        {"((1, 2), 3)", "#((1, 2), 3)"},
        // Equal but different constants stay apart.
        {"(0.0, -0.0, 1, 1.0, True)", "#(0.0, -0.0, 1, 1.0, True)"},
        {"(1, x)", "(atom_paren (testlist_comp 1 x))"},
        {"(1, 2, x)", "(atom_paren (testlist_comp 1 2 x))"},
        {"[1, 2]", "(atom_bracket (testlist_comp 1 2))"},
        {"[1, 2, 3]", "(atom_bracket (testlist_comp 1 2 3))"},
        {"f(1, 2)", "(atom_expr_normal f (trailer_paren (arglist 1 2)))"},
        {"f((1, 2))", "(atom_expr_normal f (trailer_paren #(1, 2)))"},
        {"1, 2", "#(1, 2)"},
        {"1,", "#(1,)"},
        {"(1 + 1, 0x40000000)", "#(2, 1073741824)"},
    };
    expect_cases(cases, expr_text);
    // Without parentheses the tuple comes from other grammar rules, so assignments and for loops
    // are checked separately.
    EXPECT_EQ(file_text("x = 1, 2\n"), "(expr_stmt x #(1, 2))");
    EXPECT_EQ(file_text("for x in 1, 2: pass\n"), "(for_stmt x #(1, 2) (pass_stmt) -)");
}

// A lone constant statement generates no code; interactively it is shown.
TEST_F(ParserTest, LoneConstantsAndDocStringsBecomePass) {
    // A lone name is kept, since looking it up can raise. The replacement is a pass_stmt rather
    // than nothing, so a class or function body that held only a doc string still has a statement.
    static const case_t file_cases[] = {
        {"'doc'\n", "(pass_stmt)"},
        {"'a long doc string that is not interned'\nx\n", "(file_input_2 (pass_stmt) (expr_stmt x -))"},
        {"def f():\n    'doc'\n    return 1\n", "(funcdef f - - (suite_block_stmts (pass_stmt) (return_stmt 1)) -)"},
        {"class C:\n    'doc'\n", "(classdef C - (pass_stmt) -)"},
        {"1\n", "(pass_stmt)"},
        {"1.5\n", "(pass_stmt)"},
        {"None\n", "(pass_stmt)"},
        {"b'x'\n", "(pass_stmt)"},
        {"x\n", "(expr_stmt x -)"},
        {"(1, 2)\n", "(pass_stmt)"},
        {"'a' 'b'\n", "(pass_stmt)"},
    };
    expect_cases(file_cases, file_text);
    EXPECT_EQ(single_text("'doc'\n"), "(expr_stmt 'doc' -)");
    EXPECT_EQ(single_text("1\n"), "(expr_stmt 1 -)");
}

TEST_F(ParserTest, StringsInternOnlyWhenShortOrKnown) {
    // Ten characters are still interned and eleven are not, which pins the limit between the two.
    EXPECT_EQ(expr_text("'0123456789'"), "'0123456789'");
    EXPECT_EQ(expr_text("'0123456789a'"), "#'0123456789a'");
    // A long text already interned (here a name) needs no new object.
    EXPECT_EQ(expr_text("'IndentationError'"), "'IndentationError'");
    // Bytes become an object however short they are.
    EXPECT_EQ(expr_text("b'ab'"), "#b'ab'");
    // An f-string is turned into a call of format on a template, so it is not a constant.
    EXPECT_EQ(expr_text("f'{x}'"), "(atom_expr_normal '{}' (atom_expr_trailers (trailer_period format) (trailer_paren (arglist x))))");
}

TEST_F(ParserTest, ConstDeclarations) {
    // The assignment to X stays, so the name also exists at run time, while a name with a leading
    // underscore loses its assignment and leaves a pass_stmt. A later const may use an earlier
    // one: X is 6, so Y becomes 7. Chained and augmented assignments declare nothing, and there
    // const stays an ordinary call.
    static const case_t cases[] = {
        {"X = const(5)\nprint(X)\n", "(file_input_2 (expr_stmt X 5) (expr_stmt (atom_expr_normal print (trailer_paren 5)) -))"},
        {"_X = const(5)\ny = _X\n", "(file_input_2 (pass_stmt) (expr_stmt y 5))"},
        {"X = const(1 << 40)\ny = X\n", "(file_input_2 (expr_stmt X #1099511627776) (expr_stmt y #1099511627776))"},
        {"X = const(2 * 3)\nY = const(X + 1)\nz = Y\n",
         "(file_input_2 (expr_stmt X 6) (expr_stmt Y 7) (expr_stmt z 7))"},
        {"X = const('s')\ny = X\n", "(file_input_2 (expr_stmt X 's') (expr_stmt y #'s'))"},
        // The name is replaced wherever it is an atom, also as a target
        // (which the compiler then rejects), but not as an attribute.
        {"X = const(1)\nX = 2\na.X\n",
         "(file_input_2 (expr_stmt X 1) (expr_stmt 1 2) (expr_stmt (atom_expr_normal a (trailer_period X)) -))"},
        {"X = Y = const(1)\n", "(expr_stmt X (expr_stmt_assign_list Y (atom_expr_normal const (trailer_paren 1))))"},
        {"X += const(1)\n", "(expr_stmt X (expr_stmt_augassign += (atom_expr_normal const (trailer_paren 1))))"},
        {"X = const(5)\ndef f():\n    return X\n", "(file_input_2 (expr_stmt X 5) (funcdef f - - (return_stmt 5) -))"},
    };
    expect_cases(cases, file_text);
}

TEST_F(ParserTest, ConstNeedsAConstant) {
    EXPECT_EQ(file_text("X = const(y)\n"), "SyntaxError: not a constant @1");
    EXPECT_EQ(file_text("x = 1\n\nX = const(\n  f())\n"), "SyntaxError: not a constant @3");
    // The division is not folded because it would raise, so what const receives is no constant.
    EXPECT_EQ(file_text("X = const(1 / 0)\n"), "SyntaxError: not a constant @1");
}

// Each parse has its own constants.
TEST_F(ParserTest, ConstantsLiveForOneParse) {
    EXPECT_EQ(file_text("X = const(5)\n"), "(expr_stmt X 5)");
    // X is a plain name again here; a table that outlived the first parse would give 5.
    EXPECT_EQ(file_text("y = X\n"), "(expr_stmt y X)");
}

// The folder's numbers are the ones firmware code sees in <errno.h>.
TEST_F(ParserTest, ErrnoNumbersAgreeWithTheBoardsCLibrary) {
    // The expected values are the macros of the <errno.h> this test is compiled with. They agree
    // only with a C library that numbers errors as the board does; Linux, for one, has 110 for
    // ETIMEDOUT, not 116.
    static const struct {
        const char *name;
        int value;
    } names[] = {
        {"EPERM", EPERM}, {"ENOENT", ENOENT}, {"EIO", EIO}, {"EBADF", EBADF}, {"EAGAIN", EAGAIN},
        {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EEXIST", EEXIST}, {"ENODEV", ENODEV}, {"EISDIR", EISDIR},
        {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS}, {"EOPNOTSUPP", EOPNOTSUPP},
        {"EADDRINUSE", EADDRINUSE}, {"ECONNABORTED", ECONNABORTED}, {"ECONNRESET", ECONNRESET},
        {"ENOBUFS", ENOBUFS}, {"ENOTCONN", ENOTCONN}, {"ETIMEDOUT", ETIMEDOUT}, {"ECONNREFUSED", ECONNREFUSED},
        {"EHOSTUNREACH", EHOSTUNREACH}, {"EALREADY", EALREADY}, {"EINPROGRESS", EINPROGRESS},
    };
    for (const auto &n : names) {
        // Going through the parser checks both that the name is known to the folder and that its
        // number is right.
        EXPECT_EQ(expr_text(std::string("errno.") + n.name), std::to_string(n.value)) << n.name;
    }
}
