// try/except/finally, with blocks, and return, break and continue through
// them; traceback entries and exception chaining.
#include "vm_fixture.h"

#include "py/objexcept.h"

using namespace runtime_test;
using namespace vm_test;

namespace {

// Runs hand-assembled functions on the interpreter and checks what unwinding leaves behind. A test
// fills an assembler_t, turns it into a function with make_fun and runs it through call,
// call_raises or call_exception. The evidence is the returned value, a global counter, the fields
// manager_exit records, or traceback_log. SetUp empties that log, and tests clear it again where
// an earlier raise would spoil a count. In the bytecode, 0x80 to 0x83 push the small integers 0 to
// 3.
ql_obj_t type_obj(const ql_obj_type_t &type) {
    return QL_OBJ_FROM_PTR(&type);
}

// A context manager: __enter__ returns 5, __exit__ records its first
// argument and returns `swallow`.
struct manager_t {
    ql_obj_base_t base;
    // Decides what happens to an exception leaving the with body: a true value drops it, a false
    // one lets it go on.
    ql_obj_t swallow;
    // Void until __exit__ first runs, None when the body ended without an exception, otherwise the
    // exception's class.
    ql_obj_t exit_type;
    ql_obj_t exit_value;
    int exits;
};
ql_obj_t manager_enter(ql_obj_t) {
    return ql_obj_new_small_int(5);
}
ql_obj_t manager_exit(size_t, const ql_obj_t *args) {
    manager_t *m = (manager_t *)QL_OBJ_TO_PTR(args[0]);
    m->exit_type = args[1];
    m->exit_value = args[2];
    m->exits++;
    return m->swallow;
}
QL_DEFINE_CONST_FUN_OBJ_1(manager_enter_obj, manager_enter);
// Exactly four arguments: the manager itself, then the exception's type, value and traceback. The
// traceback is accepted but not recorded.
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(manager_exit_obj, 4, 4, manager_exit);
const ql_rom_map_elem_t manager_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&manager_enter_obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&manager_exit_obj)},
};
QL_DEFINE_CONST_DICT(manager_locals, manager_locals_table);
QL_DEFINE_CONST_OBJ_TYPE(manager_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, locals_dict, &manager_locals);

manager_t *new_manager(ql_obj_t swallow) {
    manager_t *m = (manager_t *)ql_obj_malloc_helper(sizeof(manager_t), &manager_type);
    m->swallow = swallow;
    // Void rather than None, because None is what __exit__ receives after a normal exit and the
    // tests must tell the two apart.
    m->exit_type = m->exit_value = QL_OBJ_VOID;
    m->exits = 0;
    return m;
}

} // namespace

class HandlerTest : public VmTest {
protected:
    // Raises the exception class in slot `slot` unless it holds None.
    void raise_unless_none(assembler_t &a, unsigned slot, int skip_label) {
        a.op(load_fast(slot)).op(QL_BC_LOAD_CONST_NONE).op(binop(QL_BINARY_OP_IS));
        a.jump(QL_BC_POP_JUMP_IF_TRUE, skip_label).line(3).op(load_fast(slot)).op(QL_BC_RAISE_OBJ).line(4);
        a.label(skip_label);
    }
};

TEST_F(HandlerTest, ExceptMatchesElseRunsAndUnmatchedEscapesWithOneTracebackEntry) {
    // try: (raise x unless None)  except ValueError: r = 2  else: r = 1
    // return r
    ql_uint_t value_error = const_obj(type_obj(ql_type_ValueError));
    assembler_t a;
    a.line(2).jump(QL_BC_SETUP_EXCEPT, 1);
    raise_unless_none(a, 0, 0);
    a.jump(QL_BC_POP_EXCEPT_JUMP, 3);
    // The handler starts with the exception on the stack. The match consumes one copy, so DUP_TOP
    // keeps another for what follows: the matching clause pops it, while label 2 needs it for
    // END_FINALLY to re-raise.
    a.label(1).op(QL_BC_DUP_TOP).op_uint(QL_BC_LOAD_CONST_OBJ, value_error);
    a.op(binop(QL_BINARY_OP_EXCEPTION_MATCH)).jump(QL_BC_POP_JUMP_IF_FALSE, 2);
    a.op(QL_BC_POP_TOP).op(0x82).op(store_fast(1)).jump(QL_BC_POP_EXCEPT_JUMP, 4);
    a.label(2).op(QL_BC_END_FINALLY);
    a.label(3).op(0x81).op(store_fast(1));
    a.label(4).op(load_fast(1)).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 1});

    EXPECT_EQ(call(f, {QL_CONST_NONE}), small(1));
    EXPECT_EQ(call(f, {type_obj(ql_type_ValueError)}), small(2));
    EXPECT_TRUE(vm_test::traceback_log.size() == 1 && vm_test::traceback_log[0].line == 3);
    // The caught ValueError left an entry too, and without this the count below would be 2.
    vm_test::traceback_log.clear();
    EXPECT_EQ(call_raises(f, {type_obj(ql_type_IndexError)}), "IndexError: ");
    // Raised at line 3; the re-raise after no clause matched adds nothing.
    ASSERT_EQ(vm_test::traceback_log.size(), 1u);
    EXPECT_EQ(vm_test::traceback_log[0].line, 3u);
    EXPECT_EQ(vm_test::traceback_log[0].block, (qstr)QL_QSTR_f);
    EXPECT_STREQ(qstr_str(vm_test::traceback_log[0].file), "test.py");
}

TEST_F(HandlerTest, ReturnInsideTryInsideForRunsFinallyOnce) {
    // G = 0
    // for x in it:
    //     try: return x
    //     finally: G += 1
    ql_uint_t g = name("G");
    assembler_t a;
    a.op(0x80).op_uint(QL_BC_STORE_GLOBAL, g).op(load_fast(0)).op(QL_BC_GET_ITER_STACK);
    a.label(0).jump(QL_BC_FOR_ITER, 2).op(store_fast(1)).jump(QL_BC_SETUP_FINALLY, 1);
    // The None before the finally label is for a body that simply runs off its end: it tells
    // END_FINALLY that nothing is pending. Here the return comes first, so it is not reached.
    a.op(load_fast(1)).op(QL_BC_RETURN_VALUE).op(QL_BC_LOAD_CONST_NONE);
    a.label(1).op_uint(QL_BC_LOAD_GLOBAL, g).op(0x81).op(binop(QL_BINARY_OP_INPLACE_ADD));
    // END_FINALLY resumes the pending return, so the jump back to the loop is not taken in this
    // test.
    a.op_uint(QL_BC_STORE_GLOBAL, g).op(QL_BC_END_FINALLY).jump(QL_BC_JUMP, 0);
    a.label(2).op(QL_BC_LOAD_CONST_NONE).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 1});
    // The first item, 7, is returned and G goes from 0 to 1. Had the loop gone on to 8, G would
    // have reached 2.
    EXPECT_EQ(call(f, {tuple({small(7), small(8)})}), small(7));
    EXPECT_EQ(ql_load_global(qstrs_[g]), small(1));
}

TEST_F(HandlerTest, BreakInsideFinallyCancelsThePendingReturn) {
    // for x in it:
    //     try: return 1
    //     finally: break
    // return 2
    assembler_t a;
    a.op(load_fast(0)).op(QL_BC_GET_ITER_STACK);
    a.label(0).jump(QL_BC_FOR_ITER, 2).op(QL_BC_POP_TOP).jump(QL_BC_SETUP_FINALLY, 1);
    a.op(0x81).op(QL_BC_RETURN_VALUE).op(QL_BC_LOAD_CONST_NONE);
    // The byte after the jump operand holds the number of blocks to leave, here the finally that
    // is already running, and the flag that also drops the loop's iterator from the stack. The
    // return value 1 that was waiting for END_FINALLY must be discarded with them, so the function
    // reaches label 2 and returns 2.
    a.label(1).jump(QL_BC_UNWIND_JUMP, 2).op(1 | QL_BC_UNWIND_FOR_LOOP).op(QL_BC_END_FINALLY).jump(QL_BC_JUMP, 0);
    a.label(2).op(0x82).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 1});
    EXPECT_EQ(call(f, {tuple({small(7), small(8)})}), small(2));
}

TEST_F(HandlerTest, BreakAndContinueRunPendingFinallyBlocks) {
    // n = 0
    // for x in it:
    //     try:
    //         if x: continue
    //         break
    //     finally: n += 1
    // return n
    assembler_t a;
    a.op(0x80).op(store_fast(1)).op(load_fast(0)).op(QL_BC_GET_ITER_STACK);
    a.label(0).jump(QL_BC_FOR_ITER, 2).op(store_fast(2)).jump(QL_BC_SETUP_FINALLY, 1);
    // Continue leaves one block but keeps the iterator, since FOR_ITER at label 0 needs it for the
    // next item. Break, at label 3, goes past the loop and therefore adds QL_BC_UNWIND_FOR_LOOP.
    a.op(load_fast(2)).jump(QL_BC_POP_JUMP_IF_FALSE, 3).jump(QL_BC_UNWIND_JUMP, 0).op(1);
    a.label(3).jump(QL_BC_UNWIND_JUMP, 2).op(1 | QL_BC_UNWIND_FOR_LOOP).op(QL_BC_LOAD_CONST_NONE);
    a.label(1).op(load_fast(1)).op(0x81).op(binop(QL_BINARY_OP_INPLACE_ADD)).op(store_fast(1));
    a.op(QL_BC_END_FINALLY).jump(QL_BC_JUMP, 0);
    a.label(2).op(load_fast(1)).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 1});
    // Two continues and one break each run the finally, giving 3; the fourth item is never
    // fetched. In the second call the loop ends by exhaustion outside the try, so just the two
    // continues count.
    EXPECT_EQ(call(f, {tuple({QL_CONST_TRUE, QL_CONST_TRUE, QL_CONST_FALSE, QL_CONST_TRUE})}), small(3));
    EXPECT_EQ(call(f, {tuple({QL_CONST_TRUE, QL_CONST_TRUE})}), small(2));
}

TEST_F(HandlerTest, WithCallsExitWhoseResultDecidesAboutTheException) {
    // with cm as v: (raise x unless None)
    // return v
    assembler_t a;
    // SETUP_WITH leaves the result of __enter__ on the stack, and the store puts it in slot 2, the
    // first slot after the two arguments.
    a.op(load_fast(0)).jump(QL_BC_SETUP_WITH, 1).op(store_fast(2));
    raise_unless_none(a, 1, 0);
    // WITH_CLEANUP is reached with None after a normal end or with the exception after a raise. It
    // calls __exit__, and END_FINALLY then re-raises unless the exception was swallowed.
    a.op(QL_BC_LOAD_CONST_NONE).label(1).op(QL_BC_WITH_CLEANUP).op(QL_BC_END_FINALLY);
    a.op(load_fast(2)).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 2});

    // One manager serves all three calls, so exits counts up 1, 2, 3 instead of starting again.
    manager_t *m = new_manager(QL_CONST_FALSE);
    EXPECT_EQ(call(f, {QL_OBJ_FROM_PTR(m), QL_CONST_NONE}), small(5));
    EXPECT_EQ(m->exits, 1);
    EXPECT_EQ(m->exit_type, QL_CONST_NONE);

    EXPECT_EQ(call_raises(f, {QL_OBJ_FROM_PTR(m), type_obj(ql_type_ValueError)}), "ValueError: ");
    EXPECT_EQ(m->exits, 2);
    EXPECT_EQ(m->exit_type, type_obj(ql_type_ValueError));
    EXPECT_TRUE(ql_obj_is_exception_instance(m->exit_value));
    EXPECT_EQ(vm_test::traceback_log.size(), 1u) << "re-raised with the traceback it had";

    m->swallow = QL_CONST_TRUE;
    // The swallowed ValueError lets execution continue after the with block, where v still holds
    // the 5 from __enter__.
    EXPECT_EQ(call(f, {QL_OBJ_FROM_PTR(m), type_obj(ql_type_ValueError)}), small(5));
    EXPECT_EQ(m->exits, 3);
}

TEST_F(HandlerTest, ReturnFromWithCallsExitFirst) {
    // with cm: return 3
    assembler_t a;
    // POP_TOP discards the __enter__ result, as there is no "as" target. The 3 must survive the
    // call to __exit__, and the None return at the end would show up if the pending return were
    // lost.
    a.op(load_fast(0)).jump(QL_BC_SETUP_WITH, 1).op(QL_BC_POP_TOP).op(0x83).op(QL_BC_RETURN_VALUE);
    a.op(QL_BC_LOAD_CONST_NONE).label(1).op(QL_BC_WITH_CLEANUP).op(QL_BC_END_FINALLY);
    a.op(QL_BC_LOAD_CONST_NONE).op(QL_BC_RETURN_VALUE);
    manager_t *m = new_manager(QL_CONST_FALSE);
    EXPECT_EQ(call(make_fun(a, {.n_pos_args = 1}), {QL_OBJ_FROM_PTR(m)}), small(3));
    EXPECT_EQ(m->exits, 1);
    EXPECT_EQ(m->exit_type, QL_CONST_NONE);
}

TEST_F(HandlerTest, RaisingWhileHandlingChainsTheContext) {
    // try: raise ValueError
    // except: raise TypeError   (or a bare raise)
    ql_uint_t value_error = const_obj(type_obj(ql_type_ValueError));
    ql_uint_t type_error = const_obj(type_obj(ql_type_TypeError));
    assembler_t chain, reraise;
    chain.jump(QL_BC_SETUP_EXCEPT, 0).op_uint(QL_BC_LOAD_CONST_OBJ, value_error).op(QL_BC_RAISE_OBJ);
    chain.label(0).op(QL_BC_POP_TOP).op_uint(QL_BC_LOAD_CONST_OBJ, type_error).op(QL_BC_RAISE_OBJ);
    reraise.jump(QL_BC_SETUP_EXCEPT, 0).line(2).op_uint(QL_BC_LOAD_CONST_OBJ, value_error).op(QL_BC_RAISE_OBJ);
    // The handler has already popped the exception from the stack, so the bare raise has to find
    // it through the active handler.
    reraise.label(0).op(QL_BC_POP_TOP).line(3).op(QL_BC_RAISE_LAST);

    ql_obj_t exc = call_exception(make_fun(chain));
    ASSERT_TRUE(ql_obj_exception_match(exc, &ql_type_TypeError));
    ql_obj_t context = ql_obj_exception_get_native(exc)->context;
    ASSERT_NE(context, QL_OBJ_VOID);
    EXPECT_TRUE(ql_obj_exception_match(context, &ql_type_ValueError));

    vm_test::traceback_log.clear();
    exc = call_exception(make_fun(reraise));
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_ValueError));
    // Raising the same exception again must not make it its own context.
    EXPECT_EQ(ql_obj_exception_get_native(exc)->context, QL_OBJ_VOID);
    ASSERT_EQ(vm_test::traceback_log.size(), 1u) << "a bare raise adds no entry";
    EXPECT_EQ(vm_test::traceback_log[0].line, 2u);
}

TEST_F(HandlerTest, BareRaiseWithoutActiveException) {
    assembler_t a;
    a.op(QL_BC_RAISE_LAST);
    EXPECT_EQ(call_raises(make_fun(a)), "RuntimeError: no active exception to reraise");
}

TEST_F(HandlerTest, NestedHandlersAcrossFrames) {
    // def g(): raise ValueError                 (line 5)
    // def f():
    //     G = 0
    //     try:
    //         try: g()                           (line 2)
    //         finally: G += 1
    //     except ValueError: return G + 10
    ql_uint_t value_error = const_obj(type_obj(ql_type_ValueError));
    ql_uint_t g_name = name("g"), counter = name("G");
    assembler_t g;
    g.line(5).op_uint(QL_BC_LOAD_CONST_OBJ, value_error).op(QL_BC_RAISE_OBJ);
    // Stored through the thread's globals, which SetUp makes the same dict as the module's, so f
    // finds g by name when it runs.
    ql_store_global(qstrs_[g_name], make_fun(g));
    assembler_t f;
    // The except block is set up first and so lies outside: the exception passes through the
    // finally at label 0 before reaching the handler at label 1.
    f.op(0x80).op_uint(QL_BC_STORE_GLOBAL, counter).jump(QL_BC_SETUP_EXCEPT, 1).jump(QL_BC_SETUP_FINALLY, 0);
    f.line(2).op_uint(QL_BC_LOAD_GLOBAL, g_name).op_uint(QL_BC_CALL_FUNCTION, 0).op(QL_BC_POP_TOP).line(3);
    f.op(QL_BC_LOAD_CONST_NONE).label(0).op_uint(QL_BC_LOAD_GLOBAL, counter).op(0x81);
    f.op(binop(QL_BINARY_OP_INPLACE_ADD)).op_uint(QL_BC_STORE_GLOBAL, counter).op(QL_BC_END_FINALLY);
    f.jump(QL_BC_POP_EXCEPT_JUMP, 3);
    f.label(1).op(QL_BC_DUP_TOP).op_uint(QL_BC_LOAD_CONST_OBJ, value_error).op(binop(QL_BINARY_OP_EXCEPTION_MATCH));
    f.jump(QL_BC_POP_JUMP_IF_FALSE, 2).op(QL_BC_POP_TOP).op_uint(QL_BC_LOAD_GLOBAL, counter).op(0x80 + 10);
    f.op(binop(QL_BINARY_OP_ADD)).op(QL_BC_RETURN_VALUE);
    f.label(2).op(QL_BC_END_FINALLY).label(3).op(QL_BC_LOAD_CONST_NONE).op(QL_BC_RETURN_VALUE);

    // The finally raises G from 0 to 1 before the outer handler reads it, so the result is 1 + 10
    // = 11.
    EXPECT_EQ(call(make_fun(f)), small(11));
    // The raise in g, then the call in f; the finally's re-raise adds none.
    ASSERT_EQ(vm_test::traceback_log.size(), 2u);
    EXPECT_EQ(vm_test::traceback_log[0].line, 5u);
    EXPECT_EQ(vm_test::traceback_log[1].line, 2u);
}
