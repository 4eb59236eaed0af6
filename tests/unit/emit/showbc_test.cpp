// The disassembler's listing of emitted functions.
#include "emit_fixture.h"
#include "py/lexer.h"
#include "py/showbc.h"

namespace {

class Listing : public EmitTest {};

TEST_F(Listing, LoopWithCallAndLines) {
    // def f(n, *, k): for i in n: print(i, k); return -65
    qstr print_q = q("print"), i_q = q("i");
    // The last argument is the slot, which the listing shows in place of the name for locals.
    add_id("n", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 0);
    add_id("k", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 1);
    add_id("i", ID_INFO_KIND_LOCAL, 0, 2);
    scope.num_pos_args = 1;
    scope.num_kwonly_args = 1;
    // n_state in the listing is these three slots plus the deepest value stack, seven here, which
    // makes 10.
    scope.num_locals = 3;
    ASSERT_EQ(compile([&](emit_t *e) {
                  ql_emit_bc_set_source_line(e, 2);
                  ql_emit_bc_load_local(e, q("n"), 0, QL_EMIT_IDOP_LOCAL_FAST);
                  ql_emit_bc_get_iter(e, true);
                  // Label 0 is the loop's head, where the jump at the end returns, and label 1 is
                  // the exit that FOR_ITER takes when the iterator is exhausted.
                  ql_emit_bc_label_assign(e, 0);
                  ql_emit_bc_for_iter(e, 1);
                  ql_emit_bc_store_local(e, i_q, 2, QL_EMIT_IDOP_LOCAL_FAST);
                  ql_emit_bc_set_source_line(e, 3);
                  ql_emit_bc_load_global(e, print_q, QL_EMIT_IDOP_GLOBAL_GLOBAL);
                  ql_emit_bc_load_local(e, i_q, 2, QL_EMIT_IDOP_LOCAL_FAST);
                  ql_emit_bc_load_local(e, q("k"), 1, QL_EMIT_IDOP_LOCAL_FAST);
                  ql_emit_bc_call_function(e, 2, 0, 0);
                  ql_emit_bc_pop_top(e);
                  ql_emit_bc_jump(e, 0);
                  ql_emit_bc_label_assign(e, 1);
                  // Adjusts the emitter's state without adding a byte: the constant load after it
                  // sits at 14, the same offset as label 1.
                  ql_emit_bc_for_iter_end(e);
                  ql_emit_bc_set_source_line(e, 4);
                  // -65 is the first negative value to need two operand bytes, so RETURN_VALUE
                  // lands at 17.
                  ql_emit_bc_load_const_small_int(e, -65);
                  ql_emit_bc_return_value(e);
              }),
              "");
    // Jumps are listed by absolute target. The JUMP at 12 ends at 14 and goes back 12 bytes, shown
    // as 2.
    EXPECT_EQ(listing(), R"(function f: n_state 10 n_exc_stack 0 flags 0x00 args 1 kwonly 1 defaults 0
  args: n k
  line 2
     0 LOAD_FAST_MULTI 0
     1 GET_ITER_STACK
     2 FOR_ITER 14
     4 STORE_FAST_MULTI 2
  line 3
     5 LOAD_GLOBAL print
     7 LOAD_FAST_MULTI 2
     8 LOAD_FAST_MULTI 1
     9 CALL_FUNCTION 2 0
    11 POP_TOP
    12 JUMP 2
  line 4
    14 LOAD_CONST_SMALL_INT -65
    17 RETURN_VALUE
)");
}

TEST_F(Listing, ChildrenFollowTheirParent) {
    // def f(): x = "hi"; return lambda: x -- the child first, as the
    // compiler emits scopes in creation order.
    scope.simple_name = q("g");
    // The closed-over cell arrives as a leading argument, so it counts here although g declares
    // none; having no name, it is listed as *.
    scope.num_pos_args = 1;
    add_id("x", ID_INFO_KIND_FREE, 0, 0);
    ASSERT_EQ(compile([](emit_t *e) {
                  ql_emit_bc_load_local(e, QL_QSTRnull, 0, QL_EMIT_IDOP_LOCAL_DEREF);
                  ql_emit_bc_return_value(e);
              }),
              "");
    // Taken before the scope is cleared, since the parent's compile uses the same scope object.
    ql_raw_code_t *child = scope.raw_code;

    scope = {};
    scope.simple_name = q("f");
    scope.num_locals = 1;
    // The ids are kept apart from the scope, so resetting one doesn't clear the other; g's free x
    // would otherwise remain beside f's cell x.
    ids.clear();
    add_id("x", ID_INFO_KIND_CELL, 0, 0);
    ASSERT_EQ(compile([&](emit_t *e) {
                  ql_emit_bc_load_const_str(e, q("hi"));
                  ql_emit_bc_store_local(e, q("x"), 0, QL_EMIT_IDOP_LOCAL_DEREF);
                  // The fast load pushes the cell itself, which the closure must share; a deref
                  // load would push the string inside it.
                  ql_emit_bc_load_local(e, q("x"), 0, QL_EMIT_IDOP_LOCAL_FAST);
                  ql_emit_bc_make_closure(e, child, 1, false);
                  ql_emit_bc_return_value(e);
              }),
              "");
    EXPECT_EQ(listing(), R"(function f: n_state 2 n_exc_stack 0 flags 0x00 args 0 kwonly 0 defaults 0
  cells: 0
  line 1
     0 LOAD_CONST_STRING hi
     2 STORE_DEREF 0
     4 LOAD_FAST_MULTI 0
     5 MAKE_CLOSURE child 0 cells 1
     8 RETURN_VALUE

function g: n_state 1 n_exc_stack 0 flags 0x00 args 1 kwonly 0 defaults 0
  args: *
  line 1
     0 LOAD_DEREF 0
     2 RETURN_VALUE
)");
}

TEST_F(Listing, MultiOpcodesAndUnknownOnes) {
    print_capture_t out;
    // The first five bytes pack their operand into the opcode: 0x70 to 0xAF stand for -16 to 47,
    // and 0xF9 is 34 above 0xD7. Undefined opcodes take one byte each, so the final RETURN_VALUE
    // is still found.
    const byte code[] = {0x70, 0xAF, 0xD3, 0xD7, 0xF9, 0x00, 0x3F, 0xD5, 0xFA, 0x63};
    const byte *ip = code;
    while (ip < code + sizeof(code)) {
        ip = ql_showbc_print_op(&out.print, code, ip, nullptr);
        out.text += "\n";
    }
    EXPECT_EQ(out.text, "LOAD_CONST_SMALL_INT_MULTI -16\nLOAD_CONST_SMALL_INT_MULTI 47\nUNARY_OP_MULTI 3\n"
                        "BINARY_OP_MULTI 0\nBINARY_OP_MULTI 34\nUNDEFINED 0x00\nUNDEFINED 0x3f\nUNDEFINED 0xd5\nUNDEFINED 0xfa\nRETURN_VALUE\n");
}

} // namespace
