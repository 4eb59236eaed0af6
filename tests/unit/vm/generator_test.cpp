// Generators: resuming with send, throw, close and pend_throw, the end of
// iteration, and yield from over generators and plain iterators.
#include "vm_fixture.h"

#include "py/objexcept.h"
#include "py/objgenerator.h"

using namespace runtime_test;
using namespace vm_test;

namespace {

// Gives the type, not an instance. Thrown like this it becomes an exception without arguments,
// which is why the expected text ends right after the colon.
ql_obj_t value_error() {
    return QL_OBJ_FROM_PTR(&ql_type_ValueError);
}

} // namespace

// Builds generators from hand-assembled bytecode and resumes them through their own methods.
// make_gen_fun turns an assembled body into a generator function, call makes an unstarted
// generator from it, and next or method then drives that generator. Label numbers are local to one
// assembler.
class GeneratorTest : public VmTest {
protected:
    ql_obj_t make_gen_fun(const assembler_t &a, vm_test::fun_spec_t spec = {}) {
        // The flag is added to those passed in, so a caller can combine it with others such as
        // QL_SCOPE_FLAG_ASYNC. Replacing the function's type afterwards makes a call create a
        // generator instead of running the body.
        spec.scope_flags |= QL_SCOPE_FLAG_GENERATOR;
        ql_obj_t f = make_fun(a, spec);
        ((ql_obj_base_t *)QL_OBJ_TO_PTR(f))->type = &ql_type_gen_wrap;
        return f;
    }
    // gen.<method>(args...)
    ql_obj_t method(ql_obj_t gen, qstr name, std::initializer_list<ql_obj_t> args = {}) {
        // Two slots for the method and its self, then room for four arguments; callers must not
        // pass more.
        ql_obj_t dest[2 + 4];
        ql_load_method(gen, name, dest);
        std::copy(args.begin(), args.end(), dest + 2);
        return ql_call_method_n_kw(args.size(), 0, dest);
    }
    // try: yield 1
    // except ValueError: yield 2
    // return result
    ql_obj_t catching_gen_fun(ql_int_t result) {
        ql_uint_t ve = const_obj(value_error());
        assembler_t a;
        // Label 0 is the handler, 1 the way out for an exception that does not match, and 2 the
        // shared return. A resumed yield leaves the sent value on the stack, so a POP_TOP follows
        // to drop it.
        a.jump(QL_BC_SETUP_EXCEPT, 0).op(small_op(1)).op(QL_BC_YIELD_VALUE).op(QL_BC_POP_TOP);
        a.jump(QL_BC_POP_EXCEPT_JUMP, 2);
        // The match uses up the copy it tests. On a mismatch the original is still on the stack
        // for END_FINALLY to raise again.
        a.label(0).op(QL_BC_DUP_TOP).op_uint(QL_BC_LOAD_CONST_OBJ, ve).op(binop(QL_BINARY_OP_EXCEPTION_MATCH));
        a.jump(QL_BC_POP_JUMP_IF_FALSE, 1).op(QL_BC_POP_TOP).op(small_op(2)).op(QL_BC_YIELD_VALUE);
        a.op(QL_BC_POP_TOP).jump(QL_BC_POP_EXCEPT_JUMP, 2).label(1).op(QL_BC_END_FINALLY);
        a.label(2).op(small_op(result)).op(QL_BC_RETURN_VALUE);
        return make_gen_fun(a);
    }
    ql_obj_t next(ql_obj_t gen) { return method(gen, QL_QSTR_send, {QL_CONST_NONE}); }
    // What gen.send(None) raises, with the StopIteration value in *value.
    std::string next_raises(ql_obj_t gen, ql_obj_t *value = nullptr) {
        ql_obj_t exc = obj_test::raised([&] { next(gen); });
        // When nothing is raised, *value keeps what the caller put there.
        if (value != nullptr && exc != QL_OBJ_VOID) {
            *value = ql_obj_exception_get_value(exc);
        }
        return obj_test::exc_text(exc);
    }
};

TEST_F(GeneratorTest, SendNextAndTheReturnValue) {
    // x = yield 1; yield x + 10; return 5
    assembler_t a;
    // The sent value becomes the result of the yield and goes into local 0, so sending 3 makes the
    // second yield give 3 + 10 = 13.
    a.op(small_op(1)).op(QL_BC_YIELD_VALUE).op(store_fast(0)).op(load_fast(0)).op(small_op(10));
    a.op(binop(QL_BINARY_OP_ADD)).op(QL_BC_YIELD_VALUE).op(QL_BC_POP_TOP).op(small_op(5)).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_gen_fun(a);

    ql_obj_t gen = call(f);
    EXPECT_TRUE(ql_obj_is_exact_type(gen, &ql_type_gen_instance));
    // The refused send neither starts nor finishes the generator: the next resume still gets the
    // first yield.
    EXPECT_EQ(raised_text([&] { method(gen, QL_QSTR_send, {small(1)}); }),
              "TypeError: can't send non-None value to a just-started generator");
    EXPECT_EQ(next(gen), small(1));
    EXPECT_EQ(method(gen, QL_QSTR_send, {small(3)}), small(13));
    ql_obj_t value = QL_OBJ_VOID;
    EXPECT_EQ(next_raises(gen, &value), "StopIteration: 5");
    EXPECT_EQ(value, small(5));
    // The return value is delivered once; resuming the finished generator again gives a
    // StopIteration without it.
    EXPECT_EQ(next_raises(gen, &value), "StopIteration: ");
    EXPECT_EQ(value, QL_CONST_NONE);
}

TEST_F(GeneratorTest, ForLoopOverAGenerator) {
    // a generator yielding its argument's items; the iterator slot ends
    // with the return value stored for the caller
    assembler_t g;
    g.op(load_fast(0)).op(QL_BC_GET_ITER_STACK).label(0).jump(QL_BC_FOR_ITER, 1);
    g.op(QL_BC_YIELD_VALUE).op(QL_BC_POP_TOP).jump(QL_BC_JUMP, 0);
    // FOR_ITER jumps here when the tuple is used up.
    g.label(1).op(small_op(9)).op(QL_BC_RETURN_VALUE);
    ql_obj_t gen = call(make_gen_fun(g, {.n_pos_args = 1}), {tuple({small(1), small(2)})});
    EXPECT_EQ(ql_iternext(gen), small(1));
    EXPECT_EQ(ql_iternext(gen), small(2));
    EXPECT_EQ(ql_iternext(gen), QL_OBJ_EXHAUSTED);
    // ql_iternext reports the end by its return value, not by an exception, so the generator's 9
    // is passed through the thread state.
    EXPECT_EQ(QL_STATE_THREAD(stop_iteration_arg), small(9));
}

TEST_F(GeneratorTest, ThrowIsRaisedAtTheYield) {
    ql_obj_t f = catching_gen_fun(0);

    ql_obj_t gen = call(f);
    EXPECT_EQ(next(gen), small(1));
    EXPECT_EQ(method(gen, QL_QSTR_throw, {value_error()}), small(2));
    EXPECT_EQ(next_raises(gen), "StopIteration: 0");

    // Not caught: it escapes and the generator is finished.
    gen = call(f);
    next(gen);
    // TypeError fails the match against ValueError, so the body goes through label 1 and raises it
    // again.
    EXPECT_EQ(raised_text([&] { method(gen, QL_QSTR_throw, {QL_OBJ_FROM_PTR(&ql_type_TypeError)}); }),
              "TypeError: ");
    EXPECT_EQ(next_raises(gen), "StopIteration: ");

    // Thrown into a generator that never ran: raised at its start.
    gen = call(f);
    // The try block has not been entered yet, so the except clause cannot catch even its own
    // ValueError.
    EXPECT_EQ(raised_text([&] { method(gen, QL_QSTR_throw, {value_error()}); }), "ValueError: ");
}

TEST_F(GeneratorTest, CloseAndGeneratorExit) {
    // try: yield 1
    // finally: yield 2
    assembler_t a;
    a.jump(QL_BC_SETUP_FINALLY, 0).op(small_op(1)).op(QL_BC_YIELD_VALUE).op(QL_BC_POP_TOP);
    // The finally block at label 0 is reached with None on the stack by falling through, or with
    // the exception. END_FINALLY goes on after None and raises an exception again.
    a.op(QL_BC_LOAD_CONST_NONE).label(0).op(small_op(2)).op(QL_BC_YIELD_VALUE).op(QL_BC_POP_TOP);
    a.op(QL_BC_END_FINALLY).op(QL_BC_LOAD_CONST_NONE).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_gen_fun(a);

    ql_obj_t gen = call(f);
    EXPECT_EQ(next(gen), small(1));
    // close raises GeneratorExit at the first yield. The finally block answers it by yielding 2,
    // and yielding during a close is an error.
    EXPECT_EQ(raised_text([&] { method(gen, QL_QSTR_close); }), "RuntimeError: generator ignored GeneratorExit");

    // Closing one that never ran, or one that let GeneratorExit through
    // its finally, or one that finished, is quiet.
    gen = call(f);
    EXPECT_EQ(method(gen, QL_QSTR_close), QL_CONST_NONE);
    // The close finished the generator without running its body, so even the first yield is no
    // longer reached.
    EXPECT_EQ(next_raises(gen), "StopIteration: ");
    gen = call(f);
    next(gen);
    next(gen);
    // After two resumes the generator stands at the yield inside the finally block. No handler is
    // left around it, so GeneratorExit escapes; the second close finds the generator finished.
    EXPECT_EQ(method(gen, QL_QSTR_close), QL_CONST_NONE);
    EXPECT_EQ(method(gen, QL_QSTR_close), QL_CONST_NONE);
}

TEST_F(GeneratorTest, PendThrowRaisesAtTheNextResume) {
    assembler_t a;
    a.op(small_op(1)).op(QL_BC_YIELD_VALUE).op(QL_BC_POP_TOP).op(small_op(2)).op(QL_BC_YIELD_VALUE);
    a.op(QL_BC_RETURN_VALUE);
    ql_obj_t gen = call(make_gen_fun(a));
    EXPECT_EQ(next(gen), small(1));
    ql_obj_t exc = ql_obj_new_exception(&ql_type_ValueError);
    // Nothing is pending at first, hence None. The call only stores the exception and does not
    // resume the generator.
    EXPECT_EQ(method(gen, QL_QSTR_pend_throw, {exc}), QL_CONST_NONE);
    EXPECT_EQ(method(gen, QL_QSTR_pend_throw, {exc}), exc) << "returns the one pending before";
    // The very same object is raised at the first yield, so the body never gets to yield 2.
    EXPECT_EQ(obj_test::raised([&] { next(gen); }), exc);
}

TEST_F(GeneratorTest, StopIterationEscapingBecomesRuntimeError) {
    ql_uint_t stop = const_obj(QL_OBJ_FROM_PTR(&ql_type_StopIteration));
    assembler_t a;
    a.op_uint(QL_BC_LOAD_CONST_OBJ, stop).op(QL_BC_RAISE_OBJ);
    // Passed on unchanged, the StopIteration would look to the caller like a normal end of the
    // generator.
    EXPECT_EQ(next_raises(call(make_gen_fun(a))), "RuntimeError: generator raised StopIteration");
}

TEST_F(GeneratorTest, YieldFromDelegatesAndReturnsTheResult) {
    // inner: as catching_gen_fun, returning 7
    // outer(it): r = yield from it; yield r
    ql_obj_t inner_f = catching_gen_fun(7);
    assembler_t outer;
    // YIELD_FROM works on the iterator and the value to send, at first None. When the delegate
    // ends, its result is left on the stack, and the YIELD_VALUE that follows hands it out as r.
    outer.op(load_fast(0)).op(QL_BC_GET_ITER).op(QL_BC_LOAD_CONST_NONE).op(QL_BC_YIELD_FROM);
    outer.op(QL_BC_YIELD_VALUE).op(QL_BC_POP_TOP).op(QL_BC_LOAD_CONST_NONE).op(QL_BC_RETURN_VALUE);
    ql_obj_t outer_f = make_gen_fun(outer, {.n_pos_args = 1});

    ql_obj_t gen = call(outer_f, {call(inner_f)});
    EXPECT_EQ(next(gen), small(1));
    // This one resume runs the inner generator to its return of 7 and carries the outer one on to
    // its own yield.
    EXPECT_EQ(next(gen), small(7));
    EXPECT_EQ(next_raises(gen), "StopIteration: ");

    gen = call(outer_f, {call(inner_f)});
    EXPECT_EQ(next(gen), small(1));
    // The ValueError is caught by the inner generator's except clause, so the delegation goes on
    // with its second yield.
    EXPECT_EQ(method(gen, QL_QSTR_throw, {value_error()}), small(2)) << "thrown into the delegate";
    EXPECT_EQ(next(gen), small(7));

    // A value sent through ends the delegate with StopIteration raised by
    // its send method.
    gen = call(outer_f, {call(inner_f)});
    EXPECT_EQ(next(gen), small(1));
    EXPECT_EQ(method(gen, QL_QSTR_send, {small(9)}), small(7));

    // Over a plain iterator the result is None.
    gen = call(outer_f, {tuple({small(4), small(5)})});
    EXPECT_EQ(next(gen), small(4));
    EXPECT_EQ(next(gen), small(5));
    EXPECT_EQ(next(gen), QL_CONST_NONE);

    // close() reaches the delegate; the outer generator closes as well.
    ql_obj_t inner_gen = call(inner_f);
    gen = call(outer_f, {inner_gen});
    next(gen);
    EXPECT_EQ(method(gen, QL_QSTR_close), QL_CONST_NONE);
    // Both generators end without a value, which shows that neither is still waiting at a yield.
    EXPECT_EQ(next_raises(inner_gen), "StopIteration: ");
    EXPECT_EQ(next_raises(gen), "StopIteration: ");
}

TEST_F(GeneratorTest, AGeneratorCannotResumeItself) {
    // yield g.send(None), with g the generator itself (a global)
    ql_uint_t g = name("g");
    assembler_t a;
    a.op_uint(QL_BC_LOAD_GLOBAL, g).op_uint(QL_BC_LOAD_METHOD, name("send")).op(QL_BC_LOAD_CONST_NONE);
    a.op_uint(QL_BC_CALL_METHOD, 1).op(QL_BC_YIELD_VALUE).op(QL_BC_RETURN_VALUE);
    ql_obj_t gen = call(make_gen_fun(a));
    // The body needs the generator that is made from it. The global is looked up only when the
    // body runs, so it can be filled in after the call, but before the first resume.
    ql_store_global(qstrs_[g], gen);
    // The error is raised by the send inside the body and escapes from there through the outer
    // send.
    EXPECT_EQ(next_raises(gen), "ValueError: generator already executing");
}

TEST_F(GeneratorTest, PrintsWithItsFunctionName) {
    assembler_t a;
    a.op(QL_BC_LOAD_CONST_NONE).op(QL_BC_RETURN_VALUE);
    ql_obj_t gen = call(make_gen_fun(a));
    std::string text = obj_test::print_to_string(gen, PRINT_REPR);
    // Searching backwards from position 0 can match only at the very start; the text after "at "
    // is left unchecked.
    EXPECT_EQ(text.rfind("<generator object 'f' at ", 0), 0u) << text;
}

TEST_F(GeneratorTest, CoroutineAwaitGivesItself) {
    assembler_t a;
    a.op(small_op(3)).op(QL_BC_RETURN_VALUE);
    // make_gen_fun sets the generator wrapper type, so the type has to be replaced after it
    // returns for the call to give a coroutine.
    ql_obj_t f = make_gen_fun(a, {.scope_flags = QL_SCOPE_FLAG_ASYNC});
    ((ql_obj_base_t *)QL_OBJ_TO_PTR(f))->type = &ql_type_coro_wrap;
    ql_obj_t coro = call(f);
    EXPECT_TRUE(ql_obj_is_exact_type(coro, &ql_type_coro_instance));
    EXPECT_EQ(method(coro, QL_QSTR___await__), coro);
    // The awaited object is driven with send like a generator, and its return value arrives in the
    // StopIteration.
    EXPECT_EQ(next_raises(coro), "StopIteration: 3");
    EXPECT_EQ(obj_test::print_to_string(coro, PRINT_REPR).rfind("<coroutine object 'f' at ", 0), 0u);
}
