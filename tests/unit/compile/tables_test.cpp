// The module's qstr and constant tables, and compiling in bounded memory.
#include "compile_fixture.h"

#include <cmath>
#include <string>

#include "py/compile.h"
#include "py/obj.h"
#include "py/objfloat.h"
#include "py/objstr.h"

// Numeric equality can't decide sharing: 0.0 == -0.0 holds, yet merging them would lose the sign,
// while NaN != NaN, yet one entry serves both. 1.0, 1 and True also compare equal in Python but
// differ in type.
TEST_F(CompileTest, OnlyTheSameConstantIsShared) {
    ql_obj_t zero = ql_obj_new_float(0.0);
    EXPECT_TRUE(ql_compile_same_constant(zero, ql_obj_new_float(0.0)));
    EXPECT_FALSE(ql_compile_same_constant(zero, ql_obj_new_float(-0.0)));
    EXPECT_TRUE(ql_compile_same_constant(ql_obj_new_float(NAN), ql_obj_new_float(NAN)));
    ql_obj_t one = ql_obj_new_float(1.0);
    EXPECT_FALSE(ql_compile_same_constant(one, ql_obj_new_small_int(1)));
    EXPECT_FALSE(ql_compile_same_constant(one, QL_CONST_TRUE));
    EXPECT_FALSE(ql_compile_same_constant(ql_obj_new_small_int(1), QL_CONST_TRUE));
}

// Hundreds of constants: each keeps the index of its first use, and a
// later use anywhere in the table finds it.
TEST_F(CompileTest, ManyConstantsKeepTheirFirstUseOrder) {
    std::string source;
    for (int i = 0; i < 300; i++) {
        source += "x = " + std::to_string(i) + ".5\n";
    }
    // The loop filled entries 0 to 299. Three repeats, from the start, end and middle, must find
    // 0, 299 and 150; 1000.5 is new and takes 300.
    source += "y = 0.5\ny = 299.5\ny = 150.5\ny = 1000.5\n";
    std::string out = compile(source);
    // Offset 1372 follows from operand size: 128 lines with a one-byte index take 4 bytes each and
    // the other 172 take 5, so 512 + 860.
    EXPECT_NE(out.find("  line 301\n  1372 LOAD_CONST_OBJ obj 0\n  1374 STORE_NAME y\n"
                       "  line 302\n  1376 LOAD_CONST_OBJ obj 299\n  1379 STORE_NAME y\n"
                       "  line 303\n  1381 LOAD_CONST_OBJ obj 150\n  1384 STORE_NAME y\n"
                       "  line 304\n  1386 LOAD_CONST_OBJ obj 300\n  1389 STORE_NAME y\n"),
              std::string::npos)
        << out.substr(out.size() - 400);
}

TEST_F(CompileTest, EqualConstantsShareOneEntry) {
    // Six uses of three values should give indexes 0, 1, 0, 2, 2, 1; a repeat stored again would
    // need index 3.
    std::string out = compile("a = 0.0\nb = 1.0\nc = 0.0\nd = b'x'\ne = b'x'\nf = 1.0\n");
    EXPECT_NE(out.find("obj 2"), std::string::npos) << out; // 0.0, 1.0, b'x'
    EXPECT_EQ(out.find("obj 3"), std::string::npos) << out;
}

TEST_F(CompileTest, ALargeModuleCompilesInTheTestHeap) {
    std::string source;
    for (int i = 0; i < 400; i++) {
        std::string n = std::to_string(i);
        source += "def f" + n + "(a, b=" + n + "):\n    for i in range(a):\n        b += g.x[i] * " + n +
                  "\n    return [b for _ in a]\n";
    }
    std::string out = compile(source);
    // A failed compile shows up as error text in the output, so stop here rather than also report
    // the last function missing.
    ASSERT_EQ(out.find("Error"), std::string::npos) << out.substr(0, 200);
    EXPECT_NE(out.find("function f399"), std::string::npos);
}

// Past a dozen names the identifiers are found through an index; the
// reordering of *args must keep it right.
TEST_F(CompileTest, WideScopesResolveEveryName) {
    std::string params = "a, *args";
    std::string body;
    for (int i = 0; i < 14; i++) {
        params += ", k" + std::to_string(i);
        body += "    v" + std::to_string(i) + " = k" + std::to_string(i) + "\n";
    }
    std::string out = compile("def f(" + params + "):\n" + body + "    return args, v13, a\n");
    // Exchanging *args in slot 1 with k13 in slot 15 gives this order. The locals v0 to v13 then
    // take slots 16 to 29.
    EXPECT_NE(out.find("args: a k13 k0 k1 k2 k3 k4 k5 k6 k7 k8 k9 k10 k11 k12\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LOAD_FAST_MULTI 15\n"), std::string::npos) << out; // args, after the 15 named parameters
    EXPECT_NE(out.find("LOAD_FAST_N 29\n"), std::string::npos) << out; // v13
    // A name the lookup missed would be treated as a global instead of a local.
    EXPECT_EQ(out.find("GLOBAL"), std::string::npos) << out;
}

TEST_F(CompileTest, TheReplPrintsExpressionStatements) {
    std::string out = compile("1 + x\n", true);
    EXPECT_NE(out.find("LOAD_NAME __repl_print__"), std::string::npos) << out;
    // Without the flag the same statement must not call the print hook.
    EXPECT_EQ(compile("1 + x\n").find("__repl_print__"), std::string::npos);
}

TEST_F(CompileTest, AnEvaluatedExpressionIsReturned) {
    // The value goes straight from the addition to RETURN_VALUE, with no pop between. n_state 2
    // covers both operands on the stack at once.
    EXPECT_EQ(compile_eval("a + 1"), R"(function <module>: n_state 2 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME a
     2 LOAD_CONST_SMALL_INT_MULTI 1
     3 BINARY_OP_MULTI 27
     4 RETURN_VALUE
)");
}
