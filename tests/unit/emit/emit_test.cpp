// The emitter through all passes: encodings, short forms, jumps, dead
// code, the prelude it writes and the limits it enforces.
#include <random>

#include "emit_fixture.h"
#include "py/bc0.h"
#include "py/lexer.h"

namespace {

using body_t = std::function<void(emit_t *)>;

// Most tests here compare a body's instructions with a literal string of hex bytes. A body
// normally ends without a return, so just the instructions under test appear.
class EmitOps : public EmitTest {
  protected:
    // The instructions a body emits, as hex.
    std::string ops_of(const body_t &body) {
        // An exception text is returned in place of the bytes, so an unexpected error shows up in
        // the failed comparison.
        std::string error = compile(body);
        return error.empty() ? hex(opcodes()) : error;
    }
};

TEST_F(EmitOps, SmallIntForms) {
    // Values from -16 to 47 fit in one byte, 0x80 plus the value. Others follow 0x22 in groups of
    // seven bits, highest first, with the top bit set on all but the last. Bit 6 of the first
    // group is the sign, so 63 is 3F but 64 needs a leading 80 to avoid reading as negative, and
    // -65 needs a leading FF.
    struct {
        ql_int_t value;
        const char *bytes;
    } cases[] = {{-16, "70"}, {0, "80"}, {47, "AF"}, {48, "22 30"}, {-17, "22 6F"}, {63, "22 3F"}, {64, "22 80 40"},
                 {-64, "22 40"}, {-65, "22 FF 3F"}, {QL_SMALL_INT_MAX, "22 83 FF FF FF 7F"}};
    for (const auto &c : cases) {
        ql_int_t value = c.value;
        EXPECT_EQ(ops_of([=](emit_t *e) { ql_emit_bc_load_const_small_int(e, value); }), c.bytes) << c.value;
    }
}

TEST_F(EmitOps, OperandEncodings) {
    // Qstr operands index the module table: "test.py" is 0, "f" 1, then these.
    qstr x = q("x"), y = q("y");
    ql_raw_code_t *child = ql_emit_glue_new_raw_code();
    struct {
        const char *what;
        body_t body;
        const char *bytes;
    } cases[] = {
        {"load name", [&](emit_t *e) { ql_emit_bc_load_global(e, x, QL_EMIT_IDOP_GLOBAL_NAME); }, "11 02"},
        {"global forms",
         [&](emit_t *e) {
             ql_emit_bc_load_global(e, x, QL_EMIT_IDOP_GLOBAL_GLOBAL);
             ql_emit_bc_store_global(e, y, QL_EMIT_IDOP_GLOBAL_GLOBAL);
             ql_emit_bc_store_global(e, x, QL_EMIT_IDOP_GLOBAL_NAME);
             ql_emit_bc_delete_global(e, x, QL_EMIT_IDOP_GLOBAL_NAME);
             ql_emit_bc_delete_global(e, y, QL_EMIT_IDOP_GLOBAL_GLOBAL);
         },
         "12 02 17 03 16 02 19 02 1A 03"},
        {"locals 0-15 folded, 16 not",
         [&](emit_t *e) {
             ql_emit_bc_load_local(e, x, 0, QL_EMIT_IDOP_LOCAL_FAST);
             ql_emit_bc_load_local(e, x, 15, QL_EMIT_IDOP_LOCAL_FAST);
             ql_emit_bc_load_local(e, x, 16, QL_EMIT_IDOP_LOCAL_FAST);
             ql_emit_bc_store_local(e, x, 15, QL_EMIT_IDOP_LOCAL_FAST);
             // 200 is 1 * 128 + 72, hence 81 48: larger operands use seven-bit groups as well, but
             // without a sign.
             ql_emit_bc_store_local(e, x, 200, QL_EMIT_IDOP_LOCAL_FAST);
             ql_emit_bc_delete_local(e, x, 3, QL_EMIT_IDOP_LOCAL_FAST);
         },
         "B0 BF 24 10 CF 26 81 48 28 03"},
        {"cells",
         [&](emit_t *e) {
             ql_emit_bc_load_local(e, x, 1, QL_EMIT_IDOP_LOCAL_DEREF);
             ql_emit_bc_store_local(e, x, 1, QL_EMIT_IDOP_LOCAL_DEREF);
             ql_emit_bc_delete_local(e, x, 1, QL_EMIT_IDOP_LOCAL_DEREF);
         },
         "25 01 27 01 29 01"},
        {"constants",
         [&](emit_t *e) {
             ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_FALSE);
             ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
             ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_TRUE);
             // The ellipsis has no opcode of its own and goes through the constant table. Loading
             // the same object again below reuses index 0, so 23 00 appears twice.
             ql_emit_bc_load_const_tok(e, QL_TOKEN_ELLIPSIS);
             ql_emit_bc_load_const_str(e, y);
             ql_emit_bc_load_const_obj(e, QL_CONST_ELLIPSIS);
             ql_emit_bc_load_null(e);
         },
         "50 51 52 23 00 10 03 23 00 53"},
        {"attributes and subscripts",
         [&](emit_t *e) {
             ql_emit_bc_attr(e, x, QL_EMIT_ATTR_LOAD);
             ql_emit_bc_attr(e, x, QL_EMIT_ATTR_STORE);
             // Deleting is a store of null: 53 loads the null, 5A swaps it below the object, and
             // 18 02 is the ordinary store. The subscript delete does the same with a three-way
             // rotation, 5B.
             ql_emit_bc_attr(e, x, QL_EMIT_ATTR_DELETE);
             ql_emit_bc_subscr(e, QL_EMIT_SUBSCR_LOAD);
             ql_emit_bc_subscr(e, QL_EMIT_SUBSCR_STORE);
             ql_emit_bc_subscr(e, QL_EMIT_SUBSCR_DELETE);
         },
         "13 02 18 02 53 5A 18 02 55 56 53 5B 56"},
        {"methods and classes",
         [&](emit_t *e) {
             ql_emit_bc_load_method(e, x, false);
             ql_emit_bc_load_method(e, y, true);
             ql_emit_bc_load_build_class(e);
         },
         "14 02 15 03 54"},
        {"stack shuffles",
         [&](emit_t *e) {
             ql_emit_bc_dup_top(e);
             ql_emit_bc_dup_top_two(e);
             ql_emit_bc_rot_two(e);
             ql_emit_bc_rot_three(e);
             ql_emit_bc_pop_top(e);
         },
         "57 58 5A 5B 59"},
        {"operators; not in and is not negate",
         [&](emit_t *e) {
             ql_emit_bc_unary_op(e, QL_UNARY_OP_NEGATIVE);
             ql_emit_bc_unary_op(e, QL_UNARY_OP_NOT);
             ql_emit_bc_binary_op(e, QL_BINARY_OP_LESS);
             ql_emit_bc_binary_op(e, QL_BINARY_OP_POWER);
             // The D3 after each of these two operators is the same byte that the unary NOT above
             // produces.
             ql_emit_bc_binary_op(e, QL_EMIT_BINARY_OP_NOT_IN);
             ql_emit_bc_binary_op(e, QL_EMIT_BINARY_OP_IS_NOT);
         },
         "D1 D3 D7 F9 DD D3 DE D3"},
        {"containers",
         [&](emit_t *e) {
             ql_emit_bc_build(e, 2, QL_EMIT_BUILD_TUPLE);
             ql_emit_bc_build(e, 0, QL_EMIT_BUILD_LIST);
             ql_emit_bc_build(e, 3, QL_EMIT_BUILD_MAP);
             ql_emit_bc_build(e, 1, QL_EMIT_BUILD_SET);
             ql_emit_bc_build(e, 3, QL_EMIT_BUILD_SLICE);
             ql_emit_bc_store_map(e);
             ql_emit_bc_store_comp(e, QL_EMIT_COMP_LIST, 4);
             // The low two bits give the kind and the rest the stack position. A list at 4 is 4 *
             // 4 + 0 = 10 hex and a set is 4 * 4 + 2 = 12 hex, while the dict counts one position
             // more: 5 * 4 + 1 = 15 hex.
             ql_emit_bc_store_comp(e, QL_EMIT_COMP_DICT, 4);
             ql_emit_bc_store_comp(e, QL_EMIT_COMP_SET, 4);
             ql_emit_bc_unpack_sequence(e, 3);
             // Both counts share one operand, the second shifted up by eight bits: 1 + 2 * 256 =
             // 513, which is 4 * 128 + 1 and so 84 01.
             ql_emit_bc_unpack_ex(e, 1, 2);
         },
         "2A 02 2B 00 2C 03 2D 01 2E 03 62 2F 10 2F 15 2F 12 30 03 31 84 01"},
        {"functions and closures",
         [&](emit_t *e) {
             // Children are numbered by the order of the calls, not by identity: the same raw code
             // takes indices 0 to 3 here.
             ql_emit_bc_make_function(e, child, false);
             ql_emit_bc_make_function(e, child, true);
             ql_emit_bc_make_closure(e, child, 2, false);
             ql_emit_bc_make_closure(e, child, 1, true);
         },
         "32 00 33 01 20 02 02 21 03 01"},
        {"calls",
         [&](emit_t *e) {
             ql_emit_bc_call_function(e, 1, 0, 0);
             // The positional count is in the low eight bits and the keyword count above it: 2 + 1
             // * 256 = 258, written 82 02. Two counts of 255 give 65535, or 83 FF 7F.
             ql_emit_bc_call_function(e, 2, 1, QL_EMIT_STAR_FLAG_SINGLE);
             ql_emit_bc_call_method(e, 0, 2, 0);
             ql_emit_bc_call_method(e, 255, 255, QL_EMIT_STAR_FLAG_DOUBLE);
         },
         "34 01 35 82 02 36 84 00 37 83 FF 7F"},
        {"iteration, yields, imports",
         [&](emit_t *e) {
             ql_emit_bc_get_iter(e, false);
             ql_emit_bc_get_iter(e, true);
             ql_emit_bc_yield(e, QL_EMIT_YIELD_VALUE);
             ql_emit_bc_yield(e, QL_EMIT_YIELD_FROM);
             ql_emit_bc_import(e, x, QL_EMIT_IMPORT_NAME);
             ql_emit_bc_import(e, y, QL_EMIT_IMPORT_FROM);
             ql_emit_bc_import(e, QL_QSTRnull, QL_EMIT_IMPORT_STAR);
             ql_emit_bc_end_finally(e);
         },
         "5E 5F 67 68 1B 02 1C 03 69 5D"},
    };
    for (const auto &c : cases) {
        // Constants start again at index 0 for each case, but names don't. The first two cases
        // give x index 2 and y index 3, and the later ones rely on it, so moving cases around can
        // change the expected bytes.
        module_objs.clear();
        EXPECT_EQ(ops_of(c.body), c.bytes) << c.what;
    }
}

TEST_F(EmitOps, RaisesAndReturnEndTheBlock) {
    // The dead code takes no space, so the label follows directly and the distances are tiny.
    // Signed distances are stored with 40 hex added: 42 40 is a jump of 0, and 40 41 skips the one
    // count byte behind it. In that count byte 80 hex marks a break from a for loop. With no
    // blocks to unwind, such a break becomes four pops and a plain jump.
    struct {
        body_t end;
        const char *bytes;
    } cases[] = {
        {[](emit_t *e) { ql_emit_bc_return_value(e); }, "63"},
        {[](emit_t *e) { ql_emit_bc_raise_varargs(e, 0); }, "64"},
        {[](emit_t *e) { ql_emit_bc_raise_varargs(e, 1); }, "65"},
        {[](emit_t *e) { ql_emit_bc_raise_varargs(e, 2); }, "66"},
        {[](emit_t *e) { ql_emit_bc_jump(e, 0); }, "42 40"},
        {[](emit_t *e) { ql_emit_bc_pop_except_jump(e, 0); }, "4A 00"},
        {[](emit_t *e) { ql_emit_bc_unwind_jump(e, 0, 2); }, "40 41 02"},
        {[](emit_t *e) { ql_emit_bc_unwind_jump(e, 0 | QL_EMIT_BREAK_FROM_FOR, 1); }, "40 41 81"},
        {[](emit_t *e) { ql_emit_bc_unwind_jump(e, 0 | QL_EMIT_BREAK_FROM_FOR, 0); }, "59 59 59 59 42 40"},
    };
    for (const auto &c : cases) {
        // Everything after the end up to the label is dropped; the label's
        // code is kept (and jumps to it land there).
        std::string bytes = ops_of([&](emit_t *e) {
            ql_emit_bc_load_null(e);
            c.end(e);
            ql_emit_bc_load_const_small_int(e, 5);
            ql_emit_bc_store_global(e, q("dead"), QL_EMIT_IDOP_GLOBAL_NAME);
            ql_emit_bc_return_value(e);
            ql_emit_bc_label_assign(e, 0);
            ql_emit_bc_load_const_small_int(e, 1);
        });
        // The leading 53 is the null loaded before the end, and 81 is the small int 1 behind the
        // label.
        EXPECT_EQ(bytes, std::string("53 ") + c.bytes + " 81");
    }
}

// Instructions after the return write no bytes but still move the tracked depth. The return brings
// it back to 0, and the five dropped loads raise the maximum to 5.
TEST_F(EmitOps, DeadCodeStillCountsTowardsTheStack) {
    compile([](emit_t *e) {
        ql_emit_bc_load_null(e);
        ql_emit_bc_return_value(e);
        for (int i = 0; i < 5; i++) {
            ql_emit_bc_load_null(e);
        }
    });
    EXPECT_EQ(hex(opcodes()), "53 63");
    EXPECT_EQ(scope.stack_size, 5);
}

// The numbers beside the calls are the stack depth after each one. The body covers the with,
// except and for helpers, whose effect on the stack is larger than a single push or pop.
TEST_F(EmitOps, StackBookkeeping) {
    scope.num_locals = 2;
    compile([](emit_t *e) {
        ql_emit_bc_load_null(e);                           // 1
        ql_emit_bc_setup_block(e, 0, QL_EMIT_SETUP_BLOCK_WITH); // 3
        ql_emit_bc_pop_top(e);                             // 2
        ql_emit_bc_with_cleanup(e, 0);                     // 3, 5 inside, then 1
        ql_emit_bc_end_finally(e);                         // 0
        ql_emit_bc_start_except_handler(e);                // 4
        ql_emit_bc_end_except_handler(e);                  // 1
        ql_emit_bc_call_function(e, 0, 0, 0);              // 1
        ql_emit_bc_get_iter(e, true);                      // 4
        ql_emit_bc_label_assign(e, 1);
        ql_emit_bc_for_iter(e, 2);                         // 5
        ql_emit_bc_pop_top(e);
        ql_emit_bc_jump(e, 1);
        ql_emit_bc_label_assign(e, 2);
        ql_emit_bc_for_iter_end(e);                        // 0
        ql_emit_bc_load_null(e);
        ql_emit_bc_return_value(e);
    });
    EXPECT_EQ(scope.stack_size, 5);
    // The state holds the locals as well as the stack: 2 + 5 = 7.
    EXPECT_EQ(prelude().sig.n_state, 7u);
    // The jumps can be checked by counting bytes. 47 02 passes 59 51 and lands on 5C; 4B 03 passes
    // 59 42 3B to leave the loop; 3B is 40 hex minus 5, which goes back over the five loop bytes
    // to 4B.
    EXPECT_EQ(hex(opcodes()), "53 47 02 59 51 5C 5D 34 00 5F 4B 03 59 42 3B 53 63");
}

TEST_F(EmitOps, EmptyFunctionStillHasOneStateSlot) {
    compile([](emit_t *) {});
    // With no locals and no stack use the sum would be 0, but the prelude still gives 1.
    EXPECT_EQ(prelude().sig.n_state, 1u);
    EXPECT_TRUE(opcodes().empty());
}

TEST_F(EmitOps, YieldMakesAGeneratorInTheScopePass) {
    compile([](emit_t *e) {
        ql_emit_bc_load_null(e);
        ql_emit_bc_yield(e, QL_EMIT_YIELD_VALUE);
    });
    // The body sets no flag itself: the yield alone has to mark the scope, the raw code and the
    // encoded prelude, and all three are checked.
    EXPECT_TRUE(scope.scope_flags & QL_SCOPE_FLAG_GENERATOR);
    EXPECT_TRUE(scope.raw_code->is_generator);
    EXPECT_FALSE(scope.raw_code->is_async);
    EXPECT_EQ(scope.raw_code->kind, QL_CODE_BYTECODE);
    EXPECT_TRUE(prelude().sig.scope_flags & QL_SCOPE_FLAG_GENERATOR);
}

TEST_F(EmitOps, ChildrenAreRecordedInOrder) {
    ql_raw_code_t *a = ql_emit_glue_new_raw_code(), *b = ql_emit_glue_new_raw_code();
    compile([&](emit_t *e) {
        ql_emit_bc_make_function(e, a, false);
        ql_emit_bc_make_closure(e, b, 0, false);
    });
    // The body runs once in each pass, yet each child may be recorded only once. ASSERT_EQ stops
    // the test before the array is indexed with a wrong count.
    ASSERT_EQ(scope.raw_code->n_children, 2u);
    EXPECT_EQ(scope.raw_code->children[0], a);
    EXPECT_EQ(scope.raw_code->children[1], b);
}

TEST_F(EmitOps, CountsThatTakeEightBitsAreChecked) {
    ql_raw_code_t *child = ql_emit_glue_new_raw_code();
    // An empty error means the body must compile. The unwind depth stops at 127 rather than 255,
    // because the top bit of its byte is the break-from-for mark.
    struct {
        body_t body;
        const char *error;
    } cases[] = {
        {[](emit_t *e) { ql_emit_bc_call_function(e, 256, 0, 0); }, "SyntaxError: too many arguments"},
        {[](emit_t *e) { ql_emit_bc_call_function(e, 0, 256, 0); }, "SyntaxError: too many arguments"},
        {[](emit_t *e) { ql_emit_bc_call_method(e, 300, 0, QL_EMIT_STAR_FLAG_SINGLE); },
         "SyntaxError: too many arguments"},
        {[](emit_t *e) { ql_emit_bc_unpack_ex(e, 256, 0); }, "SyntaxError: too many targets in star assignment"},
        {[](emit_t *e) { ql_emit_bc_unpack_ex(e, 0, 256); }, "SyntaxError: too many targets in star assignment"},
        {[&](emit_t *e) { ql_emit_bc_make_closure(e, child, 256, false); },
         "SyntaxError: too many closed-over variables"},
        {[](emit_t *e) { ql_emit_bc_unwind_jump(e, 0, 128); }, "SyntaxError: too many nested blocks"},
        {[](emit_t *e) {
             // 0x10000 pushes give a depth of 65536, one more than sixteen bits can hold.
             for (int i = 0; i < 0x10000; i++) {
                 ql_emit_bc_load_null(e);
             }
         },
         "SyntaxError: expression too deep"},
        // The limits themselves are fine.
        {[](emit_t *e) { ql_emit_bc_call_function(e, 255, 255, 0); }, ""},
        {[](emit_t *e) { ql_emit_bc_unpack_ex(e, 255, 255); }, ""},
        {[&](emit_t *e) { ql_emit_bc_make_closure(e, child, 255, true); }, ""},
        {[](emit_t *e) { ql_emit_bc_unwind_jump(e, 0, 127); }, ""},
    };
    // The failing cases come first and share the fixture with the valid ones, so this also shows
    // that compile works again after an exception has jumped out of it.
    for (const auto &c : cases) {
        EXPECT_EQ(compile(c.body), c.error);
    }
}

} // namespace
