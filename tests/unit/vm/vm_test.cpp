// The interpreter on hand-assembled functions: operations and locals,
// loops, handlers and the unwinding through them, check points, recursion.
#include "vm_fixture.h"

#include "py/objexcept.h"
#include "py/emitglue.h"
#include "py/pending.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/reload.h"

using namespace runtime_test;
using namespace vm_test;

TEST_F(VmTest, ArithmeticOnArgumentsAndLocals) {
    // f(a, b): c = a + b + (-3); return c + (-200) (a constant too big for the
    // multi opcode)
    assembler_t a;
    a.op(load_fast(0)).op(load_fast(1)).op(binop(QL_BINARY_OP_ADD)).op(0x80 - 3).op(binop(QL_BINARY_OP_ADD));
    a.op_uint(QL_BC_STORE_FAST_N, 2).op_uint(QL_BC_LOAD_FAST_N, 2).small_int(-200);
    a.op(binop(QL_BINARY_OP_ADD)).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 2});
    EXPECT_EQ(call(f, {small(4), small(6)}), small(-193));
}

TEST_F(VmTest, UnboundLocalsRaiseNameError) {
    const char *message = "NameError: local variable referenced before assignment";
    assembler_t load, del, deref;
    load.op(load_fast(1)).op(QL_BC_RETURN_VALUE);
    del.op_uint(QL_BC_DELETE_FAST, 0).op_uint(QL_BC_DELETE_FAST, 0).op(QL_BC_LOAD_CONST_NONE).op(QL_BC_RETURN_VALUE);
    deref.op_uint(QL_BC_LOAD_DEREF, 0).op(QL_BC_RETURN_VALUE);
    EXPECT_EQ(call_raises(make_fun(load)), message);
    EXPECT_EQ(call_raises(make_fun(del, {.n_pos_args = 1}), {small(1)}), message);
    EXPECT_EQ(call_raises(make_fun(deref, {.n_pos_args = 1, .cells = {0}}), {QL_OBJ_VOID}), message);
}

TEST_F(VmTest, CellsAndGlobals) {
    // f(x) with x a cell: x = x + 1; G = x; return G
    ql_uint_t g = name("G");
    assembler_t a;
    a.op_uint(QL_BC_LOAD_DEREF, 0).op(0x81).op(binop(QL_BINARY_OP_ADD)).op_uint(QL_BC_STORE_DEREF, 0);
    a.op_uint(QL_BC_LOAD_DEREF, 0).op_uint(QL_BC_STORE_GLOBAL, g).op_uint(QL_BC_LOAD_GLOBAL, g).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 1, .cells = {0}});
    EXPECT_EQ(call(f, {small(41)}), small(42));
    EXPECT_EQ(ql_load_global(qstrs_[g]), small(42));
}

TEST_F(VmTest, RangeCounterLoop) {
    // s = 0; for i in range(n): s += i; return s
    assembler_t a;
    a.op(0x80).op(store_fast(1)).op(0x80).jump(QL_BC_JUMP, 1);
    a.label(0).op(QL_BC_DUP_TOP).op(store_fast(2)).op(load_fast(1)).op(load_fast(2));
    a.op(binop(QL_BINARY_OP_INPLACE_ADD)).op(store_fast(1)).op(0x81).op(binop(QL_BINARY_OP_INPLACE_ADD));
    a.label(1).op(QL_BC_DUP_TOP).op(load_fast(0)).op(binop(QL_BINARY_OP_LESS)).jump(QL_BC_POP_JUMP_IF_TRUE, 0);
    a.op(QL_BC_POP_TOP).op(load_fast(1)).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 1});
    EXPECT_EQ(call(f, {small(10)}), small(45));
    EXPECT_EQ(call(f, {small(0)}), small(0));
}

namespace {
// An iterator that ends by raising StopIteration, as a __next__ method does.
struct raising_iter_t {
    ql_obj_base_t base;
    ql_int_t left;
};
ql_obj_t raising_iternext(ql_obj_t self) {
    raising_iter_t *it = (raising_iter_t *)QL_OBJ_TO_PTR(self);
    if (it->left == 0) {
        ql_raise_StopIteration(QL_OBJ_VOID);
    }
    return ql_obj_new_small_int(it->left--);
}
QL_DEFINE_CONST_OBJ_TYPE(raising_iter_type, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, raising_iternext);
ql_obj_t raising_iter(ql_int_t n) {
    raising_iter_t *it = (raising_iter_t *)ql_obj_malloc_helper(sizeof(raising_iter_t), &raising_iter_type);
    it->left = n;
    return QL_OBJ_FROM_PTR(it);
}
} // namespace

TEST_F(VmTest, ForLoopOverBothIteratorForms) {
    // s = 0; for x in it: s = s + x; return s.  A tuple builds its
    // iterator in the four slots, the counting iterator lives on the heap.
    assembler_t a;
    a.op(0x80).op(store_fast(1)).op(load_fast(0)).op(QL_BC_GET_ITER_STACK);
    a.label(0).jump(QL_BC_FOR_ITER, 1).op(load_fast(1)).op(QL_BC_ROT_TWO)
    .op(binop(QL_BINARY_OP_ADD)).op(store_fast(1)).jump(QL_BC_JUMP, 0);
    a.label(1).op(load_fast(1)).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_pos_args = 1});
    EXPECT_EQ(call(f, {tuple({small(1), small(2), small(3)})}), small(6));
    EXPECT_EQ(call(f, {counting_iter(4, 7)}), small(15));
    EXPECT_EQ(call(f, {tuple({})}), small(0));
    EXPECT_EQ(call(f, {raising_iter(3)}), small(6)) << "StopIteration ends the loop";
}

TEST_F(VmTest, UndefinedOpcodeIsNotHandledByTheFrame) {
    assembler_t a;
    a.jump(QL_BC_SETUP_EXCEPT, 0).op(0x41).label(0).op(QL_BC_LOAD_CONST_NONE).op(QL_BC_RETURN_VALUE);
    EXPECT_EQ(call_raises(make_fun(a)), "NotImplementedError: opcode");
}

TEST_F(VmTest, DeepRecursionRaisesInsteadOfCrashing) {
    // def f(): return f()
    ql_uint_t fname = name("rec");
    assembler_t a;
    a.op_uint(QL_BC_LOAD_GLOBAL, fname).op_uint(QL_BC_CALL_FUNCTION, 0).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(a, {.n_state = 2, .n_exc_stack = 0});
    ql_store_global(qstrs_[fname], f);
    std::string text = call_raises(f);
    EXPECT_TRUE(text.rfind("RuntimeError", 0) == 0 || text.rfind("MemoryError", 0) == 0) << text;
}

// ---- check points ----

TEST_F(VmTest, PendingKeyboardInterruptStopsAnEndlessLoop) {
    // while True: pass
    assembler_t a;
    a.label(0).jump(QL_BC_JUMP, 0);
    ql_obj_t f = make_fun(a);
    ql_sched_keyboard_interrupt();
    EXPECT_EQ(call_raises(f), "KeyboardInterrupt: ");
    EXPECT_FALSE(ql_hal_is_interrupted());
}

namespace {
background_callback_t loop_callback;
int loop_callback_runs;
} // namespace

TEST_F(VmTest, BackgroundWorkRunsDuringALoop) {
    // for i in range(3): pass  -- the callback queued before the loop runs
    // at its first backward jump, and once only.
    loop_callback_runs = 0;
    background_callback_add(&loop_callback, [](void *) { loop_callback_runs++; }, nullptr);
    assembler_t a;
    a.op(0x80).jump(QL_BC_JUMP, 1).label(0).op(0x81).op(binop(QL_BINARY_OP_INPLACE_ADD));
    a.label(1).op(QL_BC_DUP_TOP).op(0x83).op(binop(QL_BINARY_OP_LESS)).jump(QL_BC_POP_JUMP_IF_TRUE, 0);
    a.op(QL_BC_RETURN_VALUE);
    EXPECT_EQ(call(make_fun(a)), small(3));
    EXPECT_EQ(loop_callback_runs, 1);
}

// ---- functions made by the bytecode ----

class MakeFunctionTest : public VmTest {
protected:
    const ql_raw_code_t *raw_code(const assembler_t &a, const vm_test::fun_spec_t &spec) {
        ql_raw_code_t *rc = ql_emit_glue_new_raw_code();
        heap_test::roots.push_back(rc);
        ql_emit_glue_assign_bytecode(rc, make_data(a, spec), 0, nullptr, 0, spec.scope_flags);
        return rc;
    }
};

TEST_F(MakeFunctionTest, ClosureSharesTheCell) {
    // def outer(x):
    //     def inner(): nonlocal x; x += 1; return x
    //     inner(); return inner()
    assembler_t inner;
    inner.op_uint(QL_BC_LOAD_DEREF, 0).op(0x81).op(binop(QL_BINARY_OP_INPLACE_ADD)).op_uint(QL_BC_STORE_DEREF, 0);
    inner.op_uint(QL_BC_LOAD_DEREF, 0).op(QL_BC_RETURN_VALUE);
    const void *children[] = {raw_code(inner, {.n_pos_args = 1})};
    assembler_t outer;
    outer.op(load_fast(0)).op_uint(QL_BC_MAKE_CLOSURE, 0).op(1).op(QL_BC_DUP_TOP).op_uint(QL_BC_CALL_FUNCTION, 0);
    outer.op(QL_BC_POP_TOP).op_uint(QL_BC_CALL_FUNCTION, 0).op_uint(QL_BC_LOAD_DEREF, 0);
    outer.op(binop(QL_BINARY_OP_ADD)).op(QL_BC_RETURN_VALUE);
    ql_obj_t f = make_fun(outer, {.n_pos_args = 1, .cells = {0}}, children);
    EXPECT_EQ(call(f, {small(5)}), small(14)) << "7 from inner, 7 in outer's cell";
}

TEST_F(MakeFunctionTest, DefaultArguments) {
    // def outer(): def inner(a=9): return a
    //              return inner(), inner(2)
    assembler_t inner;
    inner.op(load_fast(0)).op(QL_BC_RETURN_VALUE);
    const void *children[] = {raw_code(inner, {.n_pos_args = 1, .n_def_pos_args = 1})};
    ql_uint_t defaults = const_obj(tuple({small(9)}));
    assembler_t outer;
    outer.op_uint(QL_BC_LOAD_CONST_OBJ, defaults).op(QL_BC_LOAD_NULL).op_uint(QL_BC_MAKE_FUNCTION_DEFARGS, 0);
    outer.op(store_fast(0)).op(load_fast(0)).op_uint(QL_BC_CALL_FUNCTION, 0).op(load_fast(0)).op(0x82);
    outer.op_uint(QL_BC_CALL_FUNCTION, 1).op_uint(QL_BC_BUILD_TUPLE, 2).op(QL_BC_RETURN_VALUE);
    ql_obj_t result = call(make_fun(outer, {}, children));
    EXPECT_EQ(items_of(result), (std::vector<ql_obj_t>{small(9), small(2)}));
}

TEST_F(VmTest, SubscriptsNamesAttributesAndContainers) {
    // d = {}; d[1] = 2; l = [d[1], 3]; del d[1]; N = l; a, b = 4, 5
    // return (N, f.__name__, a, b, [x for x in (6, 7)], d)
    ql_uint_t n = name("N"), attr = name("__name__");
    ql_obj_t self_ref = QL_OBJ_VOID;
    ql_uint_t self_slot = const_obj(QL_OBJ_VOID);
    assembler_t a;
    a.op_uint(QL_BC_BUILD_MAP, 0).op(store_fast(0)).op(0x82).op(load_fast(0)).op(0x81).op(QL_BC_STORE_SUBSCR);
    a.op(load_fast(0)).op(0x81).op(QL_BC_LOAD_SUBSCR).op(0x83).op_uint(QL_BC_BUILD_LIST, 2).op(store_fast(1));
    a.op(load_fast(0)).op(0x81).op(QL_BC_LOAD_NULL).op(QL_BC_ROT_THREE).op(QL_BC_STORE_SUBSCR);
    a.op(load_fast(1)).op_uint(QL_BC_STORE_NAME, n);
    a.op(0x84).op(0x85).op_uint(QL_BC_BUILD_TUPLE, 2).op_uint(QL_BC_UNPACK_SEQUENCE, 2).op(store_fast(2)).op(store_fast(3));
    a.op_uint(QL_BC_LOAD_NAME, n).op_uint(QL_BC_LOAD_CONST_OBJ, self_slot).op_uint(QL_BC_LOAD_ATTR, attr);
    a.op(load_fast(2)).op(load_fast(3));
    a.op_uint(QL_BC_BUILD_LIST, 0).op(0x86).op(0x87).op_uint(QL_BC_BUILD_TUPLE, 2).op(QL_BC_GET_ITER_STACK);
    a.label(0).jump(QL_BC_FOR_ITER, 1).op_uint(QL_BC_STORE_COMP, 5 << 2).jump(QL_BC_JUMP, 0);
    a.label(1).op(load_fast(0)).op_uint(QL_BC_BUILD_TUPLE, 6).op(QL_BC_RETURN_VALUE);
    self_ref = make_fun(a, {.n_state = 16});
    objs_[self_slot] = self_ref;
    ql_obj_t result = call(self_ref);
    ASSERT_NE(result, QL_OBJ_VOID);
    std::vector<ql_obj_t> got = items_of(result);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(items_of(got[0]), (std::vector<ql_obj_t>{small(2), small(3)}));
    EXPECT_EQ(got[1], q(QL_QSTR_f));
    EXPECT_EQ(got[2], small(4));
    EXPECT_EQ(got[3], small(5));
    EXPECT_EQ(items_of(got[4]), (std::vector<ql_obj_t>{small(6), small(7)}));
    EXPECT_EQ(((ql_obj_dict_t *)QL_OBJ_TO_PTR(got[5]))->map.used, 0u) << "deleted by storing null";
}

TEST_F(VmTest, ReloadRequestIsRaisedAtTheCheckPoint) {
    assembler_t a;
    a.label(0).jump(QL_BC_JUMP, 0);
    reload_initiate(RUN_REASON_AUTO_RELOAD);
    EXPECT_EQ(call_raises(make_fun(a)), "ReloadException: ");
    EXPECT_FALSE(reload_requested());
}

TEST(VmSignature, OverlongHeadersDropOnlyTheBitsPastTheWord) {
    // A corrupt signature of twenty continuation bytes, every bit set: the
    // fields keep the bits that fit a word and the decoder stops at the end.
    byte sig_bytes[22];
    memset(sig_bytes, 0xFF, sizeof(sig_bytes));
    sig_bytes[20] = 0x7F;
    sig_bytes[21] = 0x00;
    const byte *p = sig_bytes;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&p, &sig);
    EXPECT_EQ(p, sig_bytes + 21);
    EXPECT_EQ(sig.n_state, (size_t)0); // S is all ones: the count wraps
    EXPECT_EQ(sig.n_exc_stack, 0x1FFFFFu);
    EXPECT_EQ(sig.scope_flags, 0xFFFFFu);
    EXPECT_EQ(sig.n_pos_args, 0x3FFFFFu);
    EXPECT_EQ(sig.n_kwonly_args, 0xFFFFFu);
    EXPECT_EQ(sig.n_def_pos_args, 0xFFFFFu);
}
