// Every SyntaxError the compiler raises, with the line it reports.
#include "compile_fixture.h"

#include "py/cstack.h"
#include "py/state.h"

#include <vector>

TEST_F(CompileTest, SyntaxErrorsCarryTheMessageAndLine) {
    static const compile_case_t cases[] = {
        {"return 1\n", "SyntaxError: 'return' outside function @1"},
        {"class C:\n    return\n", "SyntaxError: 'return' outside function @2"},
        {"x = 1\nbreak\n", "SyntaxError: 'break'/'continue' outside loop @2"},
        {"continue\n", "SyntaxError: 'break'/'continue' outside loop @1"},
        {"def f():\n    while 1:\n        def g():\n            break\n", "SyntaxError: 'break'/'continue' outside loop @4"},
        {"f() = 1\n", "SyntaxError: can't assign to expression @1"},
        {"a + b = 1\n", "SyntaxError: can't assign to expression @1"},
        {"f().x, g() = 1, 2\n", "SyntaxError: can't assign to expression @1"},
        {"1 += 2\n", "SyntaxError: can't assign to expression @1"},
        {"(f() := 1)\n", "SyntaxError: can't assign to expression @1"},
        {"() = x\n", "SyntaxError: can't assign to expression @1"},
        {"x = 1\n(y for y in z) = x\n", "SyntaxError: can't assign to expression @2"},
        {"[y for y in z] = x\n", "SyntaxError: can't assign to expression @1"},
        {"for () in x: pass\n", "SyntaxError: can't assign to expression @1"},
        {"a, b += 1\n", "SyntaxError: can't assign to expression @1"},
        {"x = 1 if y else 2 = 3\n", "SyntaxError: can't assign to expression @1"},
        {"with a as f(): pass\n", "SyntaxError: can't assign to expression @1"},
        {"del ()\n", "SyntaxError: can't delete expression @1"},
        {"*a, *b = c\n", "SyntaxError: multiple *x in assignment @1"},
        {"*a = b\n", "SyntaxError: *x must be assignment target @1"},
        {"[*a]\n", "SyntaxError: *x must be assignment target @1"},
        {"from quillon import const\nX = const(1)\nX = 2\n", "SyntaxError: can't assign to expression @3"},
        {"del f()\n", "SyntaxError: can't delete expression @1"},
        {"del a + b\n", "SyntaxError: can't delete expression @1"},
        {"yield 1\n", "SyntaxError: 'yield' outside function @1"},
        {"[(yield) for x in y]\n", "SyntaxError: 'yield' outside function @1"},
        {"async def f():\n    yield from g\n", "SyntaxError: 'yield from' inside async function @2"},
        {"await x\n", "SyntaxError: 'await' outside function @1"},
        {"def f():\n    async for x in y: pass\n", "SyntaxError: async for/with outside async function @2"},
        {"def f():\n    yield\n    async with a: pass\n", "SyntaxError: async for/with outside async function @3"},
        {"def f():\n    async for x in y: pass\n    yield\n", "SyntaxError: async for/with outside async function @2"},
        {"async def f():\n    def g():\n        async with a: pass\n",
         "SyntaxError: async for/with outside async function @3"},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "SyntaxError: default 'except' must be last @3"},
        {"def f():\n    from m import *\n", "SyntaxError: import * not at module level @2"},
        {"{1: 2, 3}\n", "SyntaxError: expecting key:value for dict @1"},
        {"{1, 2: 3}\n", "SyntaxError: expecting just a value for set @1"},
        {"f(a.b=1)\n", "SyntaxError: LHS of keyword arg must be an id @1"},
        {"f(**a, b)\n", "SyntaxError: positional arg after ** @1"},
        {"f(a=1, b)\n", "SyntaxError: positional arg after keyword arg @1"},
        {"f(**a, *b)\n", "SyntaxError: * arg after ** @1"},
        {"f(a=1, *b)\n", "SyntaxError: positional arg after keyword arg @1"},
        {"class C:\n    def f():\n        super()\n", "SyntaxError: super() can't find self @3"},
        {"def f(a, a): pass\n", "SyntaxError: argument name reused @1"},
        {"lambda a, a: 0\n", "SyntaxError: argument name reused @1"},
        {"def f(a=1, b): pass\n", "SyntaxError: non-default argument follows default argument @1"},
        {"def f(**k, a): pass\n", "SyntaxError: invalid syntax @1"},
        {"def f(*a, *b): pass\n", "SyntaxError: invalid syntax @1"},
        {"def f():\n    x = 1\n    global x\n", "SyntaxError: identifier redefined as global @3"},
        {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n",
         "SyntaxError: identifier redefined as nonlocal @5"},
        {"def f():\n    nonlocal x\n", "SyntaxError: no binding for nonlocal found @2"},
        {"x = 1\ndef f():\n    nonlocal x\n", "SyntaxError: no binding for nonlocal found @3"},
        {"nonlocal x\n", "SyntaxError: can't declare nonlocal in outer code @1"},
        {"@quillon.native\ndef f(): pass\n", "SyntaxError: invalid quillon decorator @1"},
    };
    expect_cases(cases);
}

TEST_F(CompileTest, TheFirstErrorWins) {
    EXPECT_EQ(compile("x = 1\nreturn\nbreak\n"), "SyntaxError: 'return' outside function @2");
    EXPECT_EQ(compile("f() = 1\nyield\n"), "SyntaxError: can't assign to expression @1");
    // The module body is analysed before the functions inside it.
    EXPECT_EQ(compile("def f():\n    f() = 1\nyield\n"), "SyntaxError: 'yield' outside function @3");
}

// The 29 plain arguments put *b at position 29, counting from 0, which still compiles. One more
// argument moves it to position 30, and the call is refused.
TEST_F(CompileTest, TooManyStarArgsAreRefused) {
    std::string call = "f(";
    for (int i = 0; i < 29; i++) {
        call += "a, ";
    }
    EXPECT_NE(compile(call + "*b)\n").find("CALL_FUNCTION_VAR_KW"), std::string::npos);
    EXPECT_EQ(compile(call + "a, *b)\n"), "SyntaxError: too many args @1");
}

TEST_F(CompileTest, AssertionsVanishWhenOptimised) {
    EXPECT_NE(compile("assert x\n").find("RAISE_OBJ"), std::string::npos);
    // With the optimise value at 1 no LOAD_NAME remains, so neither the condition x nor the
    // message call f() is evaluated.
    QL_STATE_VM(ql_optimise_value) = 1;
    EXPECT_EQ(compile("assert x, f()\n").find("LOAD_NAME"), std::string::npos);
}

// Counts that the bytecode packs into 8 bits, reached from source: one over
// the limit is a SyntaxError on the line of the construct, the limit itself
// compiles.
TEST_F(CompileTest, EightBitCountsAreRefusedOnTheirLine) {
    // Joins numbered names with the separator between them and none at the end: names("a", 3, ",
    // ") gives "a0, a1, a2". With "=1, " as separator the last name lacks its value, so callers
    // add "=1" themselves.
    auto names = [](const char *prefix, int n, const char *sep) {
        std::string s;
        for (int i = 0; i < n; i++) {
            s += (i ? sep : "") + std::string(prefix) + std::to_string(i);
        }
        return s;
    };
    auto closure = [&](int n) {
        std::string s = "def f():\n";
        for (int i = 0; i < n; i++) {
            s += "    v" + std::to_string(i) + " = 0\n";
        }
        return s + "    def g():\n        return " + names("v", n, " + ") + "\n";
    };
    auto nested_finally = [](int n) {
        std::string s = "for x in y:\n";
        std::string indent = "    ";
        for (int i = 0; i < n; i++, indent += " ") {
            s += indent + "try:\n";
        }
        s += indent + "break\n";
        while (n-- > 0) {
            indent.pop_back();
            s += indent + "finally:\n" + indent + " pass\n";
        }
        return s;
    };
    // The limits apply to separate counts. A call with 255 positional and 255 keyword arguments
    // compiles, and so does a star target with 255 names on either side, while 256 on one side
    // alone is refused.
    struct {
        std::string source;
        const char *error;
    } cases[] = {
        {"x = 1\nf(" + names("a", 256, ", ") + ")\n", "SyntaxError: too many arguments @2"},
        {"x = 1\nf(" + names("k", 256, "=1, ") + "=1)\n", "SyntaxError: too many arguments @2"},
        {"x = 1\no.m(" + names("a", 256, ", ") + ")\n", "SyntaxError: too many arguments @2"},
        {"f(" + names("a", 255, ", ") + ", " + names("k", 255, "=1, ") + "=1)\n", ""},
        {"x = 1\n" + names("a", 256, ", ") + ", *r = x\n", "SyntaxError: too many targets in star assignment @2"},
        {"x = 1\n*r, " + names("a", 256, ", ") + " = x\n", "SyntaxError: too many targets in star assignment @2"},
        {names("a", 255, ", ") + ", *r, " + names("b", 255, ", ") + " = x\n", ""},
        {closure(256), "SyntaxError: too many closed-over variables @258"},
        {closure(255), ""},
        {nested_finally(128), "SyntaxError: too many nested blocks @130"},
        {nested_finally(127), ""},
    };
    for (const auto &c : cases) {
        // Only the first 60 characters are shown on failure, since these sources run to hundreds
        // of names.
        EXPECT_EQ(compile_only(c.source), c.error) << c.source.substr(0, 60);
    }
}

// The tree is compiled by recursion: nesting deeper than the C stack allows
// is the recursion error, never an overflow, for every form that nests.
TEST_F(CompileTest, DeepNestingIsARecursionErrorNotACrash) {
    // Replaces the 256 KB limit from SetUp; the shallow forms below must still compile within 48
    // KB.
    ql_stack_set_limit(48 * 1024);
    // Repeats open and close around the middle: nest(2, "[", "y", "]") gives "[[y]]". Prefix forms
    // such as "not " pass an empty close.
    auto nest = [](int n, const std::string &open, const std::string &middle, const std::string &close) {
        std::string s;
        for (int i = 0; i < n; i++) {
            s += open;
        }
        s += middle;
        for (int i = 0; i < n; i++) {
            s += close;
        }
        return s;
    };
    // The items after the first are separated by commas only, yet each one nests inside the block
    // of the item before it, so a long list is as deep as nested with statements.
    auto with_items = [](int n) {
        std::string s = "with a0";
        for (int i = 1; i < n; i++) {
            s += ", a" + std::to_string(i);
        }
        return s + ":\n    pass\n";
    };
    auto comp_clauses = [](int n) {
        std::string s = "[x for x in y";
        for (int i = 0; i < n; i++) {
            s += " if x";
        }
        return s + "]\n";
    };
    auto forms = [&](int n) {
        return std::vector<std::string>{
            "x = 1\nx = " + nest(n, "[", "y", "]") + "\n",
            "x = 1\nx = " + nest(n, "f(", "", ")") + "\n",
            "x = 1\nx = " + nest(n, "not ", "y", "") + "\n",
            "x = 1\nif " + nest(n, "not ", "y", "") + ":\n    pass\n",
            "x = 1\nx = " + nest(n, "(a if b else ", "c", ")") + "\n",
            "x = 1\n" + nest(n, "[", "a", "]") + " = y\n",
            "x = 1\ndel " + nest(n, "[", "a", "]") + "\n",
            "x = 1\n" + with_items(n),
        };
    };
    // Twenty levels must pass, which shows that the stack check does not refuse ordinary nesting.
    for (const std::string &source : forms(20)) {
        EXPECT_EQ(compile_only(source), "") << source.substr(0, 60);
    }
    // A small stack for the deep forms, so that they overflow it however
    // small an optimising build makes each level's frame.
    ql_stack_set_limit(16 * 1024);
    const std::string too_deep = "RuntimeError: maximum recursion depth exceeded @2";
    // At 3000 levels, 16 KB leaves about 5 bytes a level, less than a return address takes on a
    // 64-bit machine, so real recursion cannot fit.
    for (const std::string &source : forms(3000)) {
        std::string result = compile_only(source);
        // A condition made of nots compiles through a tail call, which an
        // optimising build turns into a loop: then it needs no stack at all.
        bool may_loop = source.starts_with("x = 1\nif not");
        // Only the if form may come back without an error. If it does report one, the text must
        // match like that of the other forms.
        if (!(may_loop && result.empty())) {
            EXPECT_EQ(result, too_deep) << source.substr(0, 60);
        }
    }
    // Nested lambdas are scopes compiled one after another, and the clauses
    // of a comprehension a loop: neither nests on the C stack.
    EXPECT_EQ(compile_only("x = " + nest(3000, "lambda: ", "y", "") + "\n"), "");
    EXPECT_EQ(compile_only(comp_clauses(3000)), "");
}

// A target in brackets with a trailing comma has a single item: nothing
// past it may be read as a second one.  The bracket's own node follows it
// in memory and starts with its source line, which on line 4 reads as a
// pointer to a node.
TEST_F(CompileTest, OneItemTargetsWithATrailingComma) {
    // The expected text is a fragment of the listing. Its newline matters: "UNPACK_SEQUENCE 1"
    // alone would also match a count such as 10.
    static const struct {
        const char *source;
        const char *expected;
    } cases[] = {
        {"\n\n\n[a,] = y\n", "UNPACK_SEQUENCE 1\n"},
        {"\n\n\n(a,) = y\n", "UNPACK_SEQUENCE 1\n"},
        {"\n\n\nx = [a,] = y\n", "UNPACK_SEQUENCE 1\n"},
        {"\n\n\nfor [a,] in y: pass\n", "UNPACK_SEQUENCE 1\n"},
        {"\n\n\ndel [a,]\n", "DELETE_NAME a\n"},
        {"\n\n\ndel (a,)\n", "DELETE_NAME a\n"},
    };
    for (const auto &c : cases) {
        std::string out = compile(c.source);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.source << out;
    }
}
