// Source to tree for every family of rules: the golden tables.
#include "parser_fixture.h"

using namespace parser_test;

// Precedence shows as nesting: the tighter operator sits deeper, and a level whose operator is
// absent leaves no node. A chain on one level stays flat, so a - b - c is a single arith_expr with
// its operators between the operands, and working from left to right is up to whoever reads the
// node.
TEST_F(ParserTest, ExpressionsKeepPrecedence) {
    // Rules with a single operator, such as expr for | or and_test, drop the token, while
    // arith_expr, term and shift_expr keep theirs because they have a choice. In comp_op_is the
    // child is null for "is" and comp_op_is_not for "is not". For -a ** b the power lies inside
    // the factor_2, so the minus applies to the result.
    static const case_t cases[] = {
        {"a + b * c", "(arith_expr a + (term b * c))"},
        {"(a + b) * c", "(term (arith_expr a + b) * c)"},
        {"a - b - c", "(arith_expr a - b - c)"},
        {"-a ** b", "(factor_2 - (power a b))"},
        {"a ** -b", "(power a (factor_2 - b))"},
        {"a | b ^ c & d << e", "(expr a (xor_expr b (and_expr c (shift_expr d << e))))"},
        {"a < b <= c", "(comparison a < b <= c)"},
        {"a not in b", "(comparison a (comp_op_not_in) b)"},
        {"a is not b", "(comparison a (comp_op_is (comp_op_is_not)) b)"},
        {"a is b", "(comparison a (comp_op_is -) b)"},
        {"not a or b and c", "(or_test (not_test_2 a) (and_test b c))"},
        {"a if b else c", "(test_if_expr a (test_if_else b c))"},
        {"a @ b // c % d / e", "(term a @ b // c % d / e)"},
        {"~a", "(factor_2 ~ a)"},
        {"await a", "(atom_expr_await a -)"},
        {"a.b.c", "(atom_expr_normal a (atom_expr_trailers (trailer_period b) (trailer_period c)))"},
        {"(x := 5)", "(namedexpr_test x 5)"},
    };
    // expr_text has removed the eval_input wrapping, so the rows show the bare expression. A row
    // that fails doesn't stop the ones after it.
    expect_cases(cases, expr_text);
}

// Parentheses around one expression vanish, but a tuple keeps its atom_paren. The comma in (x,)
// survives as a testlist_comp with one child, which is what separates it from (x); after several
// items a trailing comma leaves no trace.
TEST_F(ParserTest, ParenthesesAndDisplays) {
    // One dictionary item hangs straight off atom_brace, and a second brings in dictorsetmaker
    // with a list for the rest. [1, 2] stays a display although its items are constants, unlike
    // the subscript a[1, 2], which becomes one tuple object.
    static const case_t cases[] = {
        {"(x)", "x"},
        {"((x))", "x"},
        {"()", "(atom_paren -)"},
        {"(x, 1)", "(atom_paren (testlist_comp x 1))"},
        {"(x,)", "(atom_paren (testlist_comp x))"},
        {"(x, y, z)", "(atom_paren (testlist_comp x y z))"},
        {"(x, y, z,)", "(atom_paren (testlist_comp x y z))"},
        {"[]", "(atom_bracket -)"},
        {"[x]", "(atom_bracket x)"},
        {"[x, y]", "(atom_bracket (testlist_comp x y))"},
        {"[x, 1, 2]", "(atom_bracket (testlist_comp x 1 2))"},
        {"[1, 2]", "(atom_bracket (testlist_comp 1 2))"},
        {"{}", "(atom_brace -)"},
        {"{a}", "(atom_brace a)"},
        {"{a: b}", "(atom_brace (dictorsetmaker_item a b))"},
        {"{a: b, c: d}", "(atom_brace (dictorsetmaker (dictorsetmaker_item a b) (dictorsetmaker_list "
                         "(dictorsetmaker_item c d))))"},
        {"{**a}", "invalid"},
        {"(yield)", "(yield_expr -)"},
    };
    // This table has its own loop because an "invalid" row accepts a SyntaxError whatever its
    // message and line, which expect_cases can't express.
    for (const case_t &c : cases) {
        std::string tree = expr_text(c.source);
        if (std::string(c.tree) == "invalid") {
            // rfind with position 0 can match at the start alone, so this is a prefix test.
            EXPECT_EQ(tree.rfind("SyntaxError", 0), 0u) << c.source << ": " << tree;
        } else {
            EXPECT_EQ(tree, c.tree) << "source: " << c.source;
        }
    }
}

// The third child of comp_for is the next clause, either comp_if or another comp_for, so clauses
// nest in source order and a null child ends the chain. The element itself stays outside, as the
// first child of the testlist_comp or the dictorsetmaker.
TEST_F(ParserTest, ComprehensionsAndLambdas) {
    // A lambda without parameters has a null first child. A plain parameter is a bare name, while
    // one with a default becomes varargslist_name. The lone * stays in the list as
    // varargslist_star with a null child, so the point where keyword-only names begin isn't lost.
    // A lambda in a comprehension's condition has its own kind, lambdef_nocond, so code that looks
    // for lambdas must handle both.
    static const case_t cases[] = {
        {"[x for x in y]", "(atom_bracket (testlist_comp x (comp_for x y - -)))"},
        {"(x for x in y if x)", "(atom_paren (testlist_comp x (comp_for x y (comp_if x -) -)))"},
        {"{k: v for k, v in d}", "(atom_brace (dictorsetmaker (dictorsetmaker_item k v) (comp_for (exprlist k v) d - -)))"},
        {"[x for a in b for c in d]", "(atom_bracket (testlist_comp x (comp_for a b (comp_for c d - -) -)))"},
        {"lambda: 0", "(lambdef - 0 -)"},
        {"lambda x, *a, y=1, **k: x",
         "(lambdef (varargslist x (varargslist_star a) (varargslist_name y 1) (varargslist_dbl_star k)) x -)"},
        {"lambda *, k: k", "(lambdef (varargslist (varargslist_star -) k) k -)"},
        {"[x for x in y if lambda: 1]", "(atom_bracket (testlist_comp x (comp_for x y (comp_if (lambdef_nocond - 1 -) -) -)))"},
    };
    expect_cases(cases, expr_text);
}

// A sole argument sits directly in trailer_paren, and several share an arglist. A trailing comma
// is enough to bring the arglist in, so f(a,) and f(a) differ in tree but not in meaning, and a
// reader of the node must accept both shapes.
TEST_F(ParserTest, CallsWithEveryArgumentForm) {
    // The argument rule serves three forms, told apart by the second child: a plain value is a
    // keyword argument, comp_for a generator, and argument_3 a := expression. With one trailer the
    // trailer is itself the child; from two on they are grouped in atom_expr_trailers, in the
    // order they apply.
    static const case_t cases[] = {
        {"f()", "(atom_expr_normal f (trailer_paren -))"},
        {"f(a)", "(atom_expr_normal f (trailer_paren a))"},
        {"f(a, b=1, *c, **d)",
         "(atom_expr_normal f (trailer_paren (arglist a (argument b 1) (arglist_star c) (arglist_dbl_star d))))"},
        {"f(x for x in y)", "(atom_expr_normal f (trailer_paren (argument x (comp_for x y - -))))"},
        {"f(a := 1)", "(atom_expr_normal f (trailer_paren (argument a (argument_3 1))))"},
        {"f(a,)", "(atom_expr_normal f (trailer_paren (arglist a)))"},
        {"a.b(c)[d]",
         "(atom_expr_normal a (atom_expr_trailers (trailer_period b) (trailer_paren c) (trailer_bracket d)))"},
    };
    expect_cases(cases, expr_text);
}

// subscript_3 stands for what begins at the first colon, and subscript_2 wraps it when there is a
// start. So a[i:j:k] puts i in subscript_2, then j and the step k in a subscript_3d, while a[::k]
// has no stop and uses subscript_3c.
TEST_F(ParserTest, Subscripts) {
    // Indices that are all constants fold into one tuple object, printed as #(1, 2); a name among
    // them keeps the subscriptlist.
    static const case_t cases[] = {
        {"a[1]", "(atom_expr_normal a (trailer_bracket 1))"},
        {"a[:]", "(atom_expr_normal a (trailer_bracket (subscript_3 -)))"},
        {"a[i:]", "(atom_expr_normal a (trailer_bracket (subscript_2 i (subscript_3 -))))"},
        {"a[:j]", "(atom_expr_normal a (trailer_bracket (subscript_3 j)))"},
        {"a[i:j:k]", "(atom_expr_normal a (trailer_bracket (subscript_2 i (subscript_3 (subscript_3d j (sliceop k))))))"},
        {"a[::k]", "(atom_expr_normal a (trailer_bracket (subscript_3 (subscript_3c k))))"},
        {"a[i, j]", "(atom_expr_normal a (trailer_bracket (subscriptlist i j)))"},
        {"a[1, 2]", "(atom_expr_normal a (trailer_bracket #(1, 2)))"},
    };
    expect_cases(cases, expr_text);
}

// The second child of expr_stmt tells the statements apart: null is a bare expression, a plain
// node is the value of a simple assignment, and a struct of kind annassign, expr_stmt_augassign or
// expr_stmt_assign_list marks the other forms. In x = y = 1 the first target stays in front, and
// the list holds the further targets with the value last.
TEST_F(ParserTest, SimpleStatements) {
    // Leading dots stay as tokens: a single one stands directly in import_from, while ..a needs
    // import_from_2b to hold the dots and the name. Trailing commas and semicolons leave nothing
    // behind.
    static const case_t cases[] = {
        {"x = 1\n", "(expr_stmt x 1)"},
        {"x = y = 1\n", "(expr_stmt x (expr_stmt_assign_list y 1))"},
        {"x += 1\n", "(expr_stmt x (expr_stmt_augassign += 1))"},
        {"x: int\n", "(expr_stmt x (annassign int -))"},
        {"x: int = 1\n", "(expr_stmt x (annassign int 1))"},
        {"*a, b\n", "(expr_stmt (testlist_star_expr (star_expr a) b) -)"},
        {"a, *b = c\n", "(expr_stmt (testlist_star_expr a (star_expr b)) c)"},
        {"del a, b\n", "(del_stmt (exprlist a b))"},
        {"pass\n", "(pass_stmt)"},
        {"return\n", "(return_stmt -)"},
        {"return a, b\n", "(return_stmt (testlist a b))"},
        {"raise E from c\n", "(raise_stmt (raise_stmt_arg E c))"},
        {"yield from g\n", "(yield_stmt (yield_expr (yield_arg_from g)))"},
        {"import a.b as c, d\n", "(import_name (dotted_as_names (dotted_as_name (dotted_name a b) c) d))"},
        {"from . import a\n", "(import_from . (import_as_name a -))"},
        {"from ..a import (b as c, d,)\n",
         "(import_from (import_from_2b (one_or_more_period_or_ellipsis . .) a) (import_as_names (import_as_name b c) "
         "(import_as_name d -)))"},
        {"from a import *\n", "(import_from a *)"},
        {"global a, b\n", "(global_stmt (name_list a b))"},
        {"nonlocal a\n", "(nonlocal_stmt a)"},
        {"assert a, 'm'\n", "(assert_stmt a 'm')"},
        {"a; b;\n", "(simple_stmt_2 (expr_stmt a -) (expr_stmt b -))"},
        {"break; continue\n", "(simple_stmt_2 (break_stmt) (continue_stmt))"},
    };
    // A file with one statement has that statement as its root, so these rows show no
    // file_input_2.
    expect_cases(cases, file_text);
}

// A suite of one statement is that statement, whether written inline or indented; two or more go
// into suite_block_stmts. Optional parts keep their position as null children, so for_stmt still
// ends in "-" when it has no else.
TEST_F(ParserTest, CompoundStatements) {
    // A try with just a finally holds try_stmt_finally directly, but one with handlers and more
    // wraps them in try_stmt_except_and_more. An async def is an async_stmt on its own and an
    // async_funcdef under a decorator. The empty source gives a bare newline token instead of a
    // file_input_2.
    static const case_t cases[] = {
        {"if a:\n    b\nelif c:\n    d\nelse:\n    e\n",
         "(if_stmt a (expr_stmt b -) (if_stmt_elif c (expr_stmt d -)) (expr_stmt e -))"},
        {"while a: pass\nelse: pass\n", "(while_stmt a (pass_stmt) (pass_stmt))"},
        {"for a, b in c:\n    pass\n    pass\n", "(for_stmt (exprlist a b) c (suite_block_stmts (pass_stmt) (pass_stmt)) -)"},
        {"try:\n    a\nexcept E as e:\n    b\nexcept:\n    c\nelse:\n    d\nfinally:\n    f\n",
         "(try_stmt (expr_stmt a -) (try_stmt_except_and_more (try_stmt_except_list (try_stmt_except (try_stmt_as_name E e) "
         "(expr_stmt b -)) (try_stmt_except - (expr_stmt c -))) (expr_stmt d -) (try_stmt_finally (expr_stmt f -))))"},
        {"try: a\nfinally: b\n", "(try_stmt (expr_stmt a -) (try_stmt_finally (expr_stmt b -)))"},
        {"with a as b, c: pass\n", "(with_stmt (with_stmt_list (with_item a b) c) (pass_stmt))"},
        {"def f(a, b: int = 1, *c, d, **e) -> r: pass\n",
         "(funcdef f (typedargslist a (typedargslist_name b int 1) (typedargslist_star (tfpdef c -)) d "
         "(typedargslist_dbl_star e -)) r (pass_stmt) -)"},
        {"def f(*, a): pass\n", "(funcdef f (typedargslist (typedargslist_star -) a) - (pass_stmt) -)"},
        {"class C(B, metaclass=M): pass\n", "(classdef C (arglist B (argument metaclass M)) (pass_stmt) -)"},
        {"class C: pass\n", "(classdef C - (pass_stmt) -)"},
        {"@d\n@e.f(1)\ndef g(): pass\n",
         "(decorated (decorators (decorator d -) (decorator (dotted_name e f) (trailer_paren 1))) (funcdef g - - (pass_stmt) -))"},
        {"async def f():\n    await x\n", "(async_stmt (funcdef f - - (expr_stmt (atom_expr_await x -) -) -))"},
        {"async with a: pass\n", "(async_stmt (with_stmt a (pass_stmt)))"},
        {"async for a in b: pass\n", "(async_stmt (for_stmt a b (pass_stmt) -))"},
        {"@d\nasync def f(): pass\n", "(decorated (decorator d -) (async_funcdef (funcdef f - - (pass_stmt) -)))"},
        {"x = 1\ny = 2\n", "(file_input_2 (expr_stmt x 1) (expr_stmt y 2))"},
        {"", "NL"},
    };
    expect_cases(cases, file_text);
}

// A module using most of the language parses; a sample of its trees.
TEST_F(ParserTest, RealisticModuleParses) {
    // _LIMIT is assigned through const(10), so the parser can put 10 where the name is used later,
    // as in range(_LIMIT).
    const char *source =
        "\"\"\"Module doc.\"\"\"\n"
        "import time, board\n"
        "from collections import namedtuple as nt\n"
        "from .. import sibling\n"
        "_LIMIT = const(10)\n"
        "\n"
        "@decorator(1, key='v')\n"
        "class Sensor(Base, metaclass=Meta):\n"
        "    '''Class doc.'''\n"
        "    count: int = 0\n"
        "\n"
        "    def __init__(self, pin, *args, rate=2.5, **kwargs) -> None:\n"
        "        super().__init__(*args, **kwargs)\n"
        "        self.pin, self._rate = pin, rate\n"
        "        self.values = [v * 2 for v in range(_LIMIT) if v % 2 == 0]\n"
        "\n"
        "    @property\n"
        "    def rate(self):\n"
        "        return self._rate if self._rate > 0 else None\n"
        "\n"
        "    async def poll(self):\n"
        "        async with self.lock as l:\n"
        "            await l.wait()\n"
        "        async for x in self.stream():\n"
        "            yield x\n"
        "\n"
        "def main():\n"
        "    global state\n"
        "    try:\n"
        "        while (n := read()) is not None and 0 <= n < 100:\n"
        "            print(f'value {n:>4} of {len(state)!r}', end='')\n"
        "            state[1:-1:2] = {k: v for k, v in zip(a, b)}\n"
        "            del state[0], state[-1]\n"
        "    except (OSError, ValueError) as e:\n"
        "        raise RuntimeError('failed') from e\n"
        "    except Exception:\n"
        "        pass\n"
        "    else:\n"
        "        assert not state, 'left over'\n"
        "    finally:\n"
        "        f = lambda x, y=1: x ** -y\n"
        "    with open('/f') as fp, lock:\n"
        "        for i, line in enumerate(fp):\n"
        "            if i > _LIMIT: break\n"
        "            elif not line: continue\n"
        "    return {a, b}, [*c], (x for x in d)\n"
        "\n"
        "main()\n";
    std::string tree = file_text(source);
    // The root must hold before the searches below mean anything: had the parse raised, the text
    // would be the exception. The leading pass_stmt is what remains of the module's doc string.
    ASSERT_EQ(tree.rfind("(file_input_2 (pass_stmt) (import_name (dotted_as_names time board))", 0), 0u) << tree;
    // The pass_stmt just before the decorated class is what is left of the _LIMIT assignment.
    EXPECT_NE(tree.find("(pass_stmt) (decorated (decorator decorator"), std::string::npos) << "the const and the doc strings";
    EXPECT_NE(tree.find("(atom_expr_normal range (trailer_paren 10))"), std::string::npos);
    // A chained comparison stays one node, with n written once between its two operators.
    EXPECT_NE(tree.find("(comparison 0 <= n < 100)"), std::string::npos);
    // The class body also opens with a pass_stmt in place of its doc string, so the other
    // statements keep their positions.
    EXPECT_NE(tree.find("(classdef Sensor (arglist Base (argument metaclass Meta)) (suite_block_stmts (pass_stmt)"), std::string::npos);
}
