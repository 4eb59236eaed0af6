// Source to bytecode, as the disassembler lists it.
#include "compile_fixture.h"

// The number before each instruction is its byte offset, so the gap to the next one is its length.
// Here 0 and -1 fit in the opcode itself and take one byte. 63 and -17 take two: the opcode and
// one operand byte of seven value bits, the highest being the sign. 64 has that bit set and would
// read back as negative, so it needs a second operand byte. 0x3fffffff needs 31 bits with its
// sign, which makes five operand bytes and six in all.
TEST_F(CompileTest, SmallIntegersTakeTheShortestForm) {
    static const compile_case_t cases[] = {
        {"x = 0\nx = -1\nx = 63\nx = 64\nx = -17\nx = 0x3fffffff\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_CONST_SMALL_INT_MULTI 0
     1 STORE_NAME x
  line 2
     3 LOAD_CONST_SMALL_INT_MULTI -1
     4 STORE_NAME x
  line 3
     6 LOAD_CONST_SMALL_INT 63
     8 STORE_NAME x
  line 4
    10 LOAD_CONST_SMALL_INT 64
    13 STORE_NAME x
  line 5
    15 LOAD_CONST_SMALL_INT -17
    17 STORE_NAME x
  line 6
    19 LOAD_CONST_SMALL_INT 1073741823
    25 STORE_NAME x
    27 LOAD_CONST_NONE
    28 RETURN_VALUE
)"},
    };
    // The whole listing is compared as one string, so a change in an instruction's length, the
    // state size or a line entry shows up here, along with the jump targets and offsets after it.
    // The cases of one test share a heap, since SetUp runs once per test.
    expect_cases(cases);
}

// When the sign of the step is known, the loop keeps a bare counter on the stack and calls no
// range at all. The name i gets a copy through DUP_TOP, so assigning to i in the body does not
// disturb the count. The test stands at the bottom and the loop is entered by a jump to it, so an
// empty range never runs the body. For range(3) the counter goes 0, 1, 2, and at 3 the test fails
// and POP_TOP drops it.
TEST_F(CompileTest, RangeLoopsRunOnACounter) {
    // A step of -3 changes the comparison from operator 0 to operator 1, because the loop then
    // counts down. With range(a, b) the end is not a constant, so it is evaluated once and kept
    // under the counter: DUP_TOP_TWO and ROT_TWO turn b, i into b, i, i, b for the comparison. The
    // break there jumps to 18, where both slots are dropped. With the step x the direction is
    // unknown at compile time, so the last case makes a real call to range and iterates over the
    // result.
    static const compile_case_t cases[] = {
        {"for i in range(3):\n    pass\n",
         R"(function <module>: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_CONST_SMALL_INT_MULTI 0
     1 JUMP 8
     3 DUP_TOP
     4 STORE_NAME i
  line 2
     6 LOAD_CONST_SMALL_INT_MULTI 1
     7 BINARY_OP_MULTI 14
     8 DUP_TOP
     9 LOAD_CONST_SMALL_INT_MULTI 3
    10 BINARY_OP_MULTI 0
    11 POP_JUMP_IF_TRUE 3
    13 POP_TOP
    14 LOAD_CONST_NONE
    15 RETURN_VALUE
)"},
        {"for i in range(n, 0, -3):\n    f(i)\nelse:\n    g()\n",
         R"(function <module>: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME n
     2 JUMP 16
     4 DUP_TOP
     5 STORE_NAME i
  line 2
     7 LOAD_NAME f
     9 LOAD_NAME i
    11 CALL_FUNCTION 1 0
    13 POP_TOP
    14 LOAD_CONST_SMALL_INT_MULTI -3
    15 BINARY_OP_MULTI 14
    16 DUP_TOP
    17 LOAD_CONST_SMALL_INT_MULTI 0
    18 BINARY_OP_MULTI 1
    19 POP_JUMP_IF_TRUE 4
    21 POP_TOP
  line 4
    22 LOAD_NAME g
    24 CALL_FUNCTION 0 0
    26 POP_TOP
    27 JUMP 30
    29 POP_TOP
    30 LOAD_CONST_NONE
    31 RETURN_VALUE
)"},
        {"for i in range(a, b):\n    break\n",
         R"(function <module>: n_state 4 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME b
     2 LOAD_NAME a
     4 JUMP 13
     6 DUP_TOP
     7 STORE_NAME i
  line 2
     9 JUMP 18
    11 LOAD_CONST_SMALL_INT_MULTI 1
    12 BINARY_OP_MULTI 14
    13 DUP_TOP_TWO
    14 ROT_TWO
    15 BINARY_OP_MULTI 0
    16 POP_JUMP_IF_TRUE 6
    18 POP_TOP
    19 POP_TOP
    20 LOAD_CONST_NONE
    21 RETURN_VALUE
)"},
        {"for i in range(0, 10, x):\n    pass\n",
         R"(function <module>: n_state 5 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME range
     2 LOAD_CONST_SMALL_INT_MULTI 0
     3 LOAD_CONST_SMALL_INT_MULTI 10
     4 LOAD_NAME x
     6 CALL_FUNCTION 3 0
     8 GET_ITER_STACK
     9 FOR_ITER 15
    11 STORE_NAME i
  line 2
    13 JUMP 9
    15 LOAD_CONST_NONE
    16 RETURN_VALUE
)"},
    };
    expect_cases(cases);
}

// The break enters the finally body with its target and count on the
// stack, so g sits in a third slot.
TEST_F(CompileTest, BlocksUnwindOnBreakAndReturn) {
    // A break that leaves a try with a finally must run the finally body first, hence UNWIND_JUMP
    // with one handler to pass before it reaches 13. In the second case the loop lies inside both
    // with blocks, so its break leaves no handler. It only has to drop the iterator, which
    // GET_ITER_STACK spread over four slots, and that is why four POP_TOPs come before a plain
    // JUMP.
    static const compile_case_t cases[] = {
        {"def f():\n    while 1:\n        try:\n            break\n        finally:\n            g()\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 3 n_exc_stack 1 flags 0x00 args 0 kwonly 0 defaults 0
  line 3
     0 SETUP_FINALLY 5
  line 4
     2 UNWIND_JUMP 13 handlers 1
  line 6
     5 LOAD_GLOBAL g
     7 CALL_FUNCTION 0 0
     9 POP_TOP
    10 END_FINALLY
    11 JUMP 0
    13 LOAD_CONST_NONE
    14 RETURN_VALUE
)"},
        {"with a as x, b:\n    for i in y:\n        break\n",
         R"(function <module>: n_state 9 n_exc_stack 2 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME a
     2 SETUP_WITH 28
     4 STORE_NAME x
     6 LOAD_NAME b
     8 SETUP_WITH 25
    10 POP_TOP
  line 2
    11 LOAD_NAME y
    13 GET_ITER_STACK
    14 FOR_ITER 24
    16 STORE_NAME i
  line 3
    18 POP_TOP
    19 POP_TOP
    20 POP_TOP
    21 POP_TOP
    22 JUMP 24
    24 LOAD_CONST_NONE
    25 WITH_CLEANUP
    26 END_FINALLY
    27 LOAD_CONST_NONE
    28 WITH_CLEANUP
    29 END_FINALLY
    30 LOAD_CONST_NONE
    31 RETURN_VALUE
)"},
        {"try:\n    a()\nexcept E as e:\n    b()\nexcept:\n    c()\nelse:\n    d()\n",
         R"(function <module>: n_state 6 n_exc_stack 2 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 SETUP_EXCEPT 9
  line 2
     2 LOAD_NAME a
     4 CALL_FUNCTION 0 0
     6 POP_TOP
     7 POP_EXCEPT_JUMP 42
  line 3
     9 DUP_TOP
    10 LOAD_NAME E
    12 BINARY_OP_MULTI 8
    13 POP_JUMP_IF_FALSE 33
    15 STORE_NAME e
    17 SETUP_FINALLY 25
  line 4
    19 LOAD_NAME b
    21 CALL_FUNCTION 0 0
    23 POP_TOP
    24 LOAD_CONST_NONE
    25 LOAD_CONST_NONE
    26 STORE_NAME e
    28 DELETE_NAME e
    30 END_FINALLY
    31 POP_EXCEPT_JUMP 47
  line 5
    33 POP_TOP
  line 6
    34 LOAD_NAME c
    36 CALL_FUNCTION 0 0
    38 POP_TOP
    39 POP_EXCEPT_JUMP 47
    41 END_FINALLY
  line 8
    42 LOAD_NAME d
    44 CALL_FUNCTION 0 0
    46 POP_TOP
    47 LOAD_CONST_NONE
    48 RETURN_VALUE
)"},
        {"def f():\n    for x in y:\n        with z:\n            return x\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 10 n_exc_stack 1 flags 0x00 args 0 kwonly 0 defaults 0
  line 2
     0 LOAD_GLOBAL y
     2 GET_ITER_STACK
     3 FOR_ITER 17
     5 STORE_FAST_MULTI 0
  line 3
     6 LOAD_GLOBAL z
     8 SETUP_WITH 13
    10 POP_TOP
  line 4
    11 LOAD_FAST_MULTI 0
    12 RETURN_VALUE
    13 WITH_CLEANUP
    14 END_FINALLY
    15 JUMP 3
    17 LOAD_CONST_NONE
    18 RETURN_VALUE
)"},
    };
    // In the try case the named handler runs inside a finally of its own that clears e. Storing
    // None before DELETE_NAME lets the delete succeed even if the body has already deleted e. Both
    // handlers jump to 47, past the else part at 42, which only the undisturbed try body reaches.
    // In the last case the return inside with is a plain RETURN_VALUE, with no jump to the cleanup
    // emitted, so running WITH_CLEANUP at 13 is left to the instruction itself.
    expect_cases(cases);
}

// The enclosing code evaluates the first iterable and passes it as the single unnamed argument,
// shown as *. For a list, dict or set the inner function makes the iterator. For a generator the
// caller runs GET_ITER first, so a value that cannot be iterated fails where the expression stands
// and not at the first step. The generator body then builds the four iterator slots by hand, with
// LOAD_NULL around the argument.
TEST_F(CompileTest, ComprehensionsAreFunctionsOfTheirIterable) {
    // The depth of STORE_COMP counts the slots from the top of the stack down to the container:
    // four for each open iterator plus the new item. Two nested loops give 4 + 4 + 1 = 9, a set
    // gives 4 + 1 = 5, and a dict gives 4 + 2 = 6, as it pushes value and key. The state size
    // follows: for the list, three locals, the list itself, eight iterator slots and one value
    // make 13. A false condition jumps back to the FOR_ITER of its own loop, at 4.
    static const compile_case_t cases[] = {
        {"[x for a in b if a for x in a]\n",
         R"(function <module>: n_state 2 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 LOAD_NAME b
     4 CALL_FUNCTION 1 0
     6 POP_TOP
     7 LOAD_CONST_NONE
     8 RETURN_VALUE

function <listcomp>: n_state 13 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: *
  line 1
     0 BUILD_LIST 0
     2 LOAD_FAST_MULTI 0
     3 GET_ITER_STACK
     4 FOR_ITER 22
     6 STORE_FAST_MULTI 1
     7 LOAD_FAST_MULTI 1
     8 POP_JUMP_IF_FALSE 4
    10 LOAD_FAST_MULTI 1
    11 GET_ITER_STACK
    12 FOR_ITER 20
    14 STORE_FAST_MULTI 2
    15 LOAD_FAST_MULTI 2
    16 STORE_COMP kind 0 depth 9
    18 JUMP 12
    20 JUMP 4
    22 RETURN_VALUE
)"},
        {"(x for x in y)\n",
         R"(function <module>: n_state 2 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 LOAD_NAME y
     4 GET_ITER
     5 CALL_FUNCTION 1 0
     7 POP_TOP
     8 LOAD_CONST_NONE
     9 RETURN_VALUE

function <genexpr>: n_state 7 n_exc_stack 0 flags 0x01 args 1 kwonly 0 defaults 0
  args: *
  line 1
     0 LOAD_NULL
     1 LOAD_FAST_MULTI 0
     2 LOAD_NULL
     3 LOAD_NULL
     4 FOR_ITER 12
     6 STORE_FAST_MULTI 1
     7 LOAD_FAST_MULTI 1
     8 YIELD_VALUE
     9 POP_TOP
    10 JUMP 4
    12 LOAD_CONST_NONE
    13 RETURN_VALUE
)"},
        {"{v: k for k in d}\n",
         R"(function <module>: n_state 2 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 LOAD_NAME d
     4 CALL_FUNCTION 1 0
     6 POP_TOP
     7 LOAD_CONST_NONE
     8 RETURN_VALUE

function <dictcomp>: n_state 9 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: *
  line 1
     0 BUILD_MAP 0
     2 LOAD_FAST_MULTI 0
     3 GET_ITER_STACK
     4 FOR_ITER 14
     6 STORE_FAST_MULTI 1
     7 LOAD_FAST_MULTI 1
     8 LOAD_GLOBAL v
    10 STORE_COMP kind 1 depth 6
    12 JUMP 4
    14 RETURN_VALUE
)"},
        {"{k for k in d}\n",
         R"(function <module>: n_state 2 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 LOAD_NAME d
     4 CALL_FUNCTION 1 0
     6 POP_TOP
     7 LOAD_CONST_NONE
     8 RETURN_VALUE

function <setcomp>: n_state 8 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: *
  line 1
     0 BUILD_SET 0
     2 LOAD_FAST_MULTI 0
     3 GET_ITER_STACK
     4 FOR_ITER 12
     6 STORE_FAST_MULTI 1
     7 LOAD_FAST_MULTI 1
     8 STORE_COMP kind 2 depth 5
    10 JUMP 4
    12 RETURN_VALUE
)"},
    };
    expect_cases(cases);
}

// A variable shared with an inner function lives in a cell, listed under "cells" by its local
// slot. The owner reads and writes through it with LOAD_DEREF and STORE_DEREF, but uses LOAD_FAST
// to push the cell itself for MAKE_CLOSURE. The inner function receives its cells as unnamed
// leading arguments, shown as *, so its args count is higher than its source says.
TEST_F(CompileTest, ClosuresPassCellsToTheInnerFunction) {
    // In the lambda case the slots are a 0, d 1, c 2 and args 3, since the star argument comes
    // after the keyword-only ones. The lambda uses a, d and args, so the cells are 0, 1 and 3, and
    // inside it they are renumbered 0, 1 and 2. In the case with super(), the class body owns a
    // cell that f reads as the class to search after. The body returns that cell, where a class
    // without such a use returns None.
    static const compile_case_t cases[] = {
        {"def h():\n    a = 1\n    def inner():\n        return a\n    return inner\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME h
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function h: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  cells: 1
  line 2
     0 LOAD_CONST_SMALL_INT_MULTI 1
     1 STORE_DEREF 1
  line 3
     3 LOAD_FAST_MULTI 1
     4 MAKE_CLOSURE child 0 cells 1
     7 STORE_FAST_MULTI 0
  line 5
     8 LOAD_FAST_MULTI 0
     9 RETURN_VALUE

function inner: n_state 2 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: *
  line 4
     0 LOAD_DEREF 0
     2 RETURN_VALUE
)"},
        {"def f(a, *args, c, d):\n    return lambda: (a, d, args)\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 7 n_exc_stack 0 flags 0x04 args 1 kwonly 2 defaults 0
  args: a d c
  cells: 0 1 3
  line 2
     0 LOAD_FAST_MULTI 0
     1 LOAD_FAST_MULTI 1
     2 LOAD_FAST_MULTI 3
     3 MAKE_CLOSURE child 0 cells 3
     6 RETURN_VALUE

function <lambda>: n_state 6 n_exc_stack 0 flags 0x00 args 3 kwonly 0 defaults 0
  args: * * *
  line 2
     0 LOAD_DEREF 0
     2 LOAD_DEREF 1
     4 LOAD_DEREF 2
     6 BUILD_TUPLE 3
     8 RETURN_VALUE
)"},
        {"class C(B):\n    def f(self):\n        return super().f(1)\n",
         R"(function <module>: n_state 4 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_BUILD_CLASS
     1 MAKE_FUNCTION child 0
     3 LOAD_CONST_STRING C
     5 LOAD_NAME B
     7 CALL_FUNCTION 3 0
     9 STORE_NAME C
    11 LOAD_CONST_NONE
    12 RETURN_VALUE

function C: n_state 2 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  cells: 0
  line 1
     0 LOAD_NAME __name__
     2 STORE_NAME __module__
     4 LOAD_CONST_STRING C
     6 STORE_NAME __qualname__
  line 2
     8 LOAD_FAST_MULTI 0
     9 MAKE_CLOSURE child 0 cells 1
    12 STORE_NAME f
    14 LOAD_FAST_MULTI 0
    15 RETURN_VALUE

function f: n_state 5 n_exc_stack 0 flags 0x00 args 2 kwonly 0 defaults 0
  args: * self
  line 3
     0 LOAD_GLOBAL super
     2 LOAD_DEREF 0
     4 LOAD_FAST_MULTI 1
     5 LOAD_SUPER_METHOD f
     7 LOAD_CONST_SMALL_INT_MULTI 1
     8 CALL_METHOD 1 0
    10 RETURN_VALUE
)"},
        {"class C:\n    x = 1\n    def f(self):\n        return x\n",
         R"(function <module>: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_BUILD_CLASS
     1 MAKE_FUNCTION child 0
     3 LOAD_CONST_STRING C
     5 CALL_FUNCTION 2 0
     7 STORE_NAME C
     9 LOAD_CONST_NONE
    10 RETURN_VALUE

function C: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME __name__
     2 STORE_NAME __module__
     4 LOAD_CONST_STRING C
     6 STORE_NAME __qualname__
  line 2
     8 LOAD_CONST_SMALL_INT_MULTI 1
     9 STORE_NAME x
  line 3
    11 MAKE_FUNCTION child 0
    13 STORE_NAME f
    15 LOAD_CONST_NONE
    16 RETURN_VALUE

function f: n_state 2 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: self
  line 4
     0 LOAD_GLOBAL x
     2 RETURN_VALUE
)"},
        {"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n    return g\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  cells: 1
  line 2
     0 LOAD_CONST_SMALL_INT_MULTI 1
     1 STORE_DEREF 1
  line 3
     3 LOAD_FAST_MULTI 1
     4 MAKE_CLOSURE child 0 cells 1
     7 STORE_FAST_MULTI 0
  line 6
     8 LOAD_FAST_MULTI 0
     9 RETURN_VALUE

function g: n_state 2 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: *
  line 5
     0 LOAD_CONST_SMALL_INT_MULTI 2
     1 STORE_DEREF 0
     3 LOAD_CONST_NONE
     4 RETURN_VALUE
)"},
        {"def f(y):\n    [t := v for v in y]\n    return t\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 4 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: y
  cells: 1
  line 2
     0 LOAD_FAST_MULTI 1
     1 MAKE_CLOSURE child 0 cells 1
     4 LOAD_FAST_MULTI 0
     5 CALL_FUNCTION 1 0
     7 POP_TOP
  line 3
     8 LOAD_DEREF 1
    10 RETURN_VALUE

function <listcomp>: n_state 10 n_exc_stack 0 flags 0x00 args 2 kwonly 0 defaults 0
  args: * *
  line 1
     0 BUILD_LIST 0
     2 LOAD_FAST_MULTI 1
     3 GET_ITER_STACK
     4 FOR_ITER 15
     6 STORE_FAST_MULTI 2
  line 2
     7 LOAD_FAST_MULTI 2
     8 DUP_TOP
     9 STORE_DEREF 0
    11 STORE_COMP kind 0 depth 5
    13 JUMP 4
    15 RETURN_VALUE
)"},
    };
    // Names bound in a class body are not visible to its methods: the f that returns x loads a
    // global and needs no closure. The walrus case binds t in f and not in the comprehension, so t
    // becomes a cell of f. The comprehension then has two arguments, the cell and the iterable,
    // though the call passes one. DUP_TOP keeps the value on the stack for STORE_COMP after it is
    // stored in t.
    expect_cases(cases);
}

TEST_F(CompileTest, DeadCodeAndEmptyFunctions) {
    static const compile_case_t cases[] = {
        {"def f():\n    pass\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 2
     0 LOAD_CONST_NONE
     1 RETURN_VALUE
)"},
        {"def g(x):\n    return x\n    x = 1\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME g
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function g: n_state 2 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: x
  line 2
     0 LOAD_FAST_MULTI 0
     1 RETURN_VALUE
)"},
    };
    expect_cases(cases);
}

// Several of these forms depend on an operand being evaluated only once. In a < b < c, DUP_TOP and
// ROT_THREE keep a second b under the first comparison. If that comparison is false, the jump to
// 14 removes the spare b and leaves the result. In x[0] += 1, DUP_TOP_TWO keeps the object and
// index for the store, and ROT_THREE moves the sum beneath them.
TEST_F(CompileTest, ExpressionForms) {
    // Swapping a and b builds no tuple: two loads and ROT_TWO leave the values in the order in
    // which the targets are stored, left to right. In a dict display the value is evaluated before
    // its key, so g() runs before f(). Deleting x[0] or x.y is a store with LOAD_NULL as the
    // value, rotated to where the value belongs.
    static const compile_case_t cases[] = {
        {"a, b = b, a\n{f(): g()}\n",
         R"(function <module>: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME b
     2 LOAD_NAME a
     4 ROT_TWO
     5 STORE_NAME a
     7 STORE_NAME b
  line 2
     9 BUILD_MAP 1
    11 LOAD_NAME g
    13 CALL_FUNCTION 0 0
    15 LOAD_NAME f
    17 CALL_FUNCTION 0 0
    19 STORE_MAP
    20 POP_TOP
    21 LOAD_CONST_NONE
    22 RETURN_VALUE
)"},
        {"x = a < b < c\ny = a or b and not c\nz = a if b else c\n",
         R"(function <module>: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME a
     2 LOAD_NAME b
     4 DUP_TOP
     5 ROT_THREE
     6 BINARY_OP_MULTI 0
     7 JUMP_IF_FALSE_OR_POP 14
     9 LOAD_NAME c
    11 BINARY_OP_MULTI 0
    12 JUMP 16
    14 ROT_TWO
    15 POP_TOP
    16 STORE_NAME x
  line 2
    18 LOAD_NAME a
    20 JUMP_IF_TRUE_OR_POP 29
    22 LOAD_NAME b
    24 JUMP_IF_FALSE_OR_POP 29
    26 LOAD_NAME c
    28 UNARY_OP_MULTI 3
    29 STORE_NAME y
  line 3
    31 LOAD_NAME b
    33 POP_JUMP_IF_FALSE 39
    35 LOAD_NAME a
    37 JUMP 41
    39 LOAD_NAME c
    41 STORE_NAME z
    43 LOAD_CONST_NONE
    44 RETURN_VALUE
)"},
        {"x[0] += 1\ndel x[0], x.y\n",
         R"(function <module>: n_state 4 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME x
     2 LOAD_CONST_SMALL_INT_MULTI 0
     3 DUP_TOP_TWO
     4 LOAD_SUBSCR
     5 LOAD_CONST_SMALL_INT_MULTI 1
     6 BINARY_OP_MULTI 14
     7 ROT_THREE
     8 STORE_SUBSCR
  line 2
     9 LOAD_NAME x
    11 LOAD_CONST_SMALL_INT_MULTI 0
    12 LOAD_NULL
    13 ROT_THREE
    14 STORE_SUBSCR
    15 LOAD_NAME x
    17 LOAD_NULL
    18 ROT_TWO
    19 STORE_ATTR y
    21 LOAD_CONST_NONE
    22 RETURN_VALUE
)"},
        {"print(*[1, 2], sep='-')\n",
         R"(function <module>: n_state 5 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME print
     2 LOAD_CONST_SMALL_INT_MULTI 1
     3 LOAD_CONST_SMALL_INT_MULTI 2
     4 BUILD_LIST 2
     6 LOAD_CONST_STRING sep
     8 LOAD_CONST_STRING -
    10 LOAD_CONST_SMALL_INT_MULTI 1
    11 CALL_FUNCTION_VAR_KW 1 1
    14 POP_TOP
    15 LOAD_CONST_NONE
    16 RETURN_VALUE
)"},
        {"f(a, b=1, **c)\n",
         R"(function <module>: n_state 7 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME f
     2 LOAD_NAME a
     4 LOAD_CONST_STRING b
     6 LOAD_CONST_SMALL_INT_MULTI 1
     7 LOAD_NULL
     8 LOAD_NAME c
    10 LOAD_CONST_SMALL_INT_MULTI 0
    11 CALL_FUNCTION_VAR_KW 1 2
    14 POP_TOP
    15 LOAD_CONST_NONE
    16 RETURN_VALUE
)"},
        {"d = OrderedDict({f(): g(), 2: 3}).x\ne = OrderedDict({1, 2})\n",
         R"(function <module>: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME OrderedDict
     2 CALL_FUNCTION 0 0
     4 LOAD_NAME g
     6 CALL_FUNCTION 0 0
     8 LOAD_NAME f
    10 CALL_FUNCTION 0 0
    12 STORE_MAP
    13 LOAD_CONST_SMALL_INT_MULTI 3
    14 LOAD_CONST_SMALL_INT_MULTI 2
    15 STORE_MAP
    16 LOAD_ATTR x
    18 STORE_NAME d
  line 2
    20 LOAD_NAME OrderedDict
    22 LOAD_CONST_SMALL_INT_MULTI 1
    23 LOAD_CONST_SMALL_INT_MULTI 2
    24 BUILD_SET 2
    26 CALL_FUNCTION 1 0
    28 STORE_NAME e
    30 LOAD_CONST_NONE
    31 RETURN_VALUE
)"},
    };
    // In the calls with stars, the last value pushed tells which positional arguments are starred:
    // 1 for print, whose first argument is, and 0 for f, which has none. A ** argument counts as a
    // keyword pair whose key is null, so b=1 and **c make two. OrderedDict with a dict display is
    // called empty and then filled pair by pair, which keeps the source order without a plain dict
    // in between. With a set display it is an ordinary call.
    expect_cases(cases);
}

// Plain await calls __await__ and delegates to the result with YIELD_FROM, while the awaits
// implied by async for and async with go through GET_ITER. Flags 0x11 mark these functions,
// against 0x01 for a plain generator.
TEST_F(CompileTest, AsyncFormsAwaitTheirMethods) {
    // In async for, the handler covers only the __anext__ step. POP_EXCEPT_JUMP 29 removes it
    // before the body runs, so a StopAsyncIteration raised by the body is not taken for the end of
    // the loop. Another exception from __anext__ fails the match at 23 and goes on through
    // END_FINALLY. The iterator stays on the stack throughout and is dropped at 37.
    static const compile_case_t cases[] = {
        {"async def f():\n    async for x in y:\n        g(x)\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 8 n_exc_stack 1 flags 0x11 args 0 kwonly 0 defaults 0
  line 2
     0 LOAD_GLOBAL y
     2 LOAD_METHOD __aiter__
     4 CALL_METHOD 0 0
     6 SETUP_EXCEPT 19
     8 DUP_TOP
     9 LOAD_METHOD __anext__
    11 CALL_METHOD 0 0
    13 GET_ITER
    14 LOAD_CONST_NONE
    15 YIELD_FROM
    16 STORE_FAST_MULTI 0
    17 POP_EXCEPT_JUMP 29
    19 DUP_TOP
    20 LOAD_GLOBAL StopAsyncIteration
    22 BINARY_OP_MULTI 8
    23 POP_JUMP_IF_FALSE 28
    25 POP_TOP
    26 POP_EXCEPT_JUMP 37
    28 END_FINALLY
  line 3
    29 LOAD_GLOBAL g
    31 LOAD_FAST_MULTI 0
    32 CALL_FUNCTION 1 0
    34 POP_TOP
    35 JUMP 6
    37 POP_TOP
    38 LOAD_CONST_NONE
    39 RETURN_VALUE
)"},
        {"async def f():\n    async with a as b:\n        return 1\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 8 n_exc_stack 1 flags 0x11 args 0 kwonly 0 defaults 0
  line 2
     0 LOAD_GLOBAL a
     2 DUP_TOP
     3 LOAD_METHOD __aenter__
     5 CALL_METHOD 0 0
     7 GET_ITER
     8 LOAD_CONST_NONE
     9 YIELD_FROM
    10 STORE_FAST_MULTI 0
    11 SETUP_FINALLY 15
  line 3
    13 LOAD_CONST_SMALL_INT_MULTI 1
    14 RETURN_VALUE
    15 DUP_TOP
    16 LOAD_GLOBAL BaseException
    18 BINARY_OP_MULTI 8
    19 POP_JUMP_IF_FALSE 44
    21 DUP_TOP
    22 ROT_THREE
    23 ROT_TWO
    24 LOAD_METHOD __aexit__
    26 ROT_THREE
    27 ROT_THREE
    28 DUP_TOP
    29 LOAD_ATTR __class__
    31 ROT_TWO
    32 LOAD_CONST_NONE
    33 CALL_METHOD 3 0
    35 GET_ITER
    36 LOAD_CONST_NONE
    37 YIELD_FROM
    38 POP_JUMP_IF_FALSE 57
    40 POP_TOP
    41 LOAD_CONST_NONE
    42 JUMP 57
    44 ROT_THREE
    45 ROT_THREE
    46 LOAD_METHOD __aexit__
    48 LOAD_CONST_NONE
    49 DUP_TOP
    50 DUP_TOP
    51 CALL_METHOD 3 0
    53 GET_ITER
    54 LOAD_CONST_NONE
    55 YIELD_FROM
    56 POP_TOP
    57 END_FINALLY
    58 LOAD_CONST_NONE
    59 RETURN_VALUE
)"},
        {"async def f():\n    await g()\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 MAKE_FUNCTION child 0
     2 STORE_NAME f
     4 LOAD_CONST_NONE
     5 RETURN_VALUE

function f: n_state 2 n_exc_stack 0 flags 0x11 args 0 kwonly 0 defaults 0
  line 2
     0 LOAD_GLOBAL g
     2 CALL_FUNCTION 0 0
     4 LOAD_METHOD __await__
     6 CALL_METHOD 0 0
     8 LOAD_CONST_NONE
     9 YIELD_FROM
    10 POP_TOP
    11 LOAD_CONST_NONE
    12 RETURN_VALUE
)"},
    };
    // In async with, the code at 15 serves both ways out. For an exception it awaits __aexit__
    // with the class, the exception and None. A true result replaces the exception with None, so
    // END_FINALLY has nothing to raise; a false one leaves it in place. Otherwise, as for the
    // return here, two ROT_THREEs bring the manager up from the third slot, __aexit__ gets three
    // Nones and its result is dropped.
    expect_cases(cases);
}

// Constant conditions are settled at compile time: for if True and while False only a and y are
// loaded, and c, b and x leave no code.
TEST_F(CompileTest, StatementForms) {
    // The first value pushed for an import is its level: 0 for an absolute one, 2 for "..m" and 1
    // for ".". A plain import a.b.c stores the package a, whereas "as d" walks down with LOAD_ATTR
    // to store c. The relative import without a module name lists IMPORT_NAME followed by a space,
    // so an editor that strips trailing blanks would break the expected text.
    static const compile_case_t cases[] = {
        {"if True:\n    a\nelif c:\n    b\nwhile False:\n    x\nelse:\n    y\n",
         R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 2
     0 LOAD_NAME a
     2 POP_TOP
  line 8
     3 LOAD_NAME y
     5 POP_TOP
     6 LOAD_CONST_NONE
     7 RETURN_VALUE
)"},
        {"assert x, 'm'\n",
         R"(function <module>: n_state 2 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME x
     2 POP_JUMP_IF_TRUE 11
     4 LOAD_GLOBAL AssertionError
     6 LOAD_CONST_STRING m
     8 CALL_FUNCTION 1 0
    10 RAISE_OBJ
    11 LOAD_CONST_NONE
    12 RETURN_VALUE
)"},
        {"import a.b.c\nimport a.b.c as d\nfrom ..m import x, y as z\nfrom . import *\n",
         R"(function <module>: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_CONST_SMALL_INT_MULTI 0
     1 LOAD_CONST_NONE
     2 IMPORT_NAME a.b.c
     4 STORE_NAME a
  line 2
     6 LOAD_CONST_SMALL_INT_MULTI 0
     7 LOAD_CONST_NONE
     8 IMPORT_NAME a.b.c
    10 LOAD_ATTR b
    12 LOAD_ATTR c
    14 STORE_NAME d
  line 3
    16 LOAD_CONST_SMALL_INT_MULTI 2
    17 LOAD_CONST_STRING x
    19 LOAD_CONST_STRING y
    21 BUILD_TUPLE 2
    23 IMPORT_NAME m
    25 IMPORT_FROM x
    27 STORE_NAME x
    29 IMPORT_FROM y
    31 STORE_NAME z
    33 POP_TOP
  line 4
    34 LOAD_CONST_SMALL_INT_MULTI 1
    35 LOAD_CONST_STRING *
    37 BUILD_TUPLE 1
    39 IMPORT_NAME 
    41 IMPORT_STAR
    42 LOAD_CONST_NONE
    43 RETURN_VALUE
)"},
        {"@d\n@e.f(1)\ndef g(): pass\n",
         R"(function <module>: n_state 3 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME d
     2 LOAD_NAME e
     4 LOAD_ATTR f
     6 LOAD_CONST_SMALL_INT_MULTI 1
     7 CALL_FUNCTION 1 0
     9 MAKE_FUNCTION child 0
    11 CALL_FUNCTION 1 0
    13 CALL_FUNCTION 1 0
    15 STORE_NAME g
    17 LOAD_CONST_NONE
    18 RETURN_VALUE

function g: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 3
     0 LOAD_CONST_NONE
     1 RETURN_VALUE
)"},
        {"def f(a, b=1, *args, c, d=2, **kw):\n    global q\n    q = a\n",
         R"(function <module>: n_state 4 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_CONST_SMALL_INT_MULTI 1
     1 BUILD_TUPLE 1
     3 BUILD_MAP 0
     5 LOAD_CONST_SMALL_INT_MULTI 2
     6 LOAD_CONST_STRING d
     8 STORE_MAP
     9 MAKE_FUNCTION_DEFARGS child 0
    11 STORE_NAME f
    13 LOAD_CONST_NONE
    14 RETURN_VALUE

function f: n_state 7 n_exc_stack 0 flags 0x0e args 2 kwonly 2 defaults 1
  args: a b d c
  line 3
     0 LOAD_FAST_MULTI 0
     1 STORE_GLOBAL q
     3 LOAD_CONST_NONE
     4 RETURN_VALUE
)"},
    };
    // Decorators are evaluated top to bottom before the function is made and applied from the
    // bottom up: the call at 11 is e.f(1) on g, the one at 13 is d on the result. In the last case
    // positional defaults travel in a tuple and keyword-only ones in a dict keyed by name, so
    // "defaults 1" counts b alone. The state size of 7 is six argument slots, with args and kw
    // among them, plus one working value.
    expect_cases(cases);
}

// An empty list is a valid target and still emits an unpack with count 0, unlike an empty tuple,
// which the compiler refuses as an assignment target.
TEST_F(CompileTest, AnEmptyListTargetUnpacksNothing) {
    EXPECT_EQ(compile("[] = x\n"), R"(function <module>: n_state 1 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  line 1
     0 LOAD_NAME x
     2 UNPACK_SEQUENCE 0
     4 LOAD_CONST_NONE
     5 RETURN_VALUE
)");
}
