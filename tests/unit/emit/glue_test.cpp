// Raw code records and the functions made from them.
#include "emit_fixture.h"
#include "py/objfun.h"
#include "py/objtuple.h"

// The interpreter's wrapper types, until it lands.
extern const ql_obj_type_t ql_type_gen_wrap __attribute__((weak));
// The weak attribute carries over to the definitions below, so a strong definition elsewhere in
// the link takes their place instead of clashing.
extern const ql_obj_type_t ql_type_coro_wrap __attribute__((weak));
QL_DEFINE_CONST_OBJ_TYPE(ql_type_gen_wrap, QL_QSTR_, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_coro_wrap, QL_QSTR_, QL_TYPE_FLAG_NONE);

namespace {

class Glue : public EmitTest {};

TEST_F(Glue, NewRawCodeIsReservedAndMarked) {
    ql_raw_code_t *rc = ql_emit_glue_new_raw_code();
    EXPECT_EQ(rc->proto_fun_indicator[0], 0);
    EXPECT_EQ(rc->proto_fun_indicator[1], 0);
    // A record stays reserved until ql_emit_glue_assign_bytecode gives it code and changes the
    // kind.
    EXPECT_EQ(rc->kind, QL_CODE_RESERVED);
    EXPECT_EQ(rc->fun_data, nullptr);
}

TEST_F(Glue, FunctionTypeFollowsTheScopeFlags) {
    // Static because the function keeps a pointer to these bytes rather than a copy, as the last
    // check of the loop shows.
    static const byte code[] = {0x00, 0x02, 0x01, 0x51, 0x63};
    struct {
        unsigned flags;
        const ql_obj_type_t *type;
    } cases[] = {{0, &ql_type_fun_bc},
                 {QL_SCOPE_FLAG_GENERATOR, &ql_type_gen_wrap},
                 {QL_SCOPE_FLAG_GENERATOR | QL_SCOPE_FLAG_ASYNC, &ql_type_coro_wrap}};
    ql_module_context_t context{};
    for (const auto &c : cases) {
        ql_raw_code_t *rc = ql_emit_glue_new_raw_code();
        // The three cases share the same bytes, so the function's type comes from the flags passed
        // here and not from the prelude.
        ql_emit_glue_assign_bytecode(rc, code, sizeof(code), nullptr, 0, c.flags);
        EXPECT_EQ(rc->kind, QL_CODE_BYTECODE);
        ql_obj_t fun = ql_make_function_from_proto_fun(rc, &context, nullptr);
        EXPECT_EQ(((ql_obj_base_t *)QL_OBJ_TO_PTR(fun))->type, c.type) << c.flags;
        EXPECT_EQ(((ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(fun))->bytecode, code);
    }
}

TEST_F(Glue, ClosuresTakeTheirDefaultsFirst) {
    static const byte code[] = {0x00, 0x02, 0x01, 0x51, 0x63};
    ql_raw_code_t *rc = ql_emit_glue_new_raw_code();
    ql_emit_glue_assign_bytecode(rc, code, sizeof(code), nullptr, 0, 0);
    ql_module_context_t context{};
    ql_obj_t one = ql_obj_new_small_int(1), cell = ql_obj_new_cell(one);
    ql_obj_t defaults = ql_obj_new_tuple(1, &one);
    // With defaults the first two entries are reserved for them and the cells follow; QL_OBJ_VOID
    // fills the slot that has nothing to pass.
    ql_obj_t args[] = {defaults, QL_OBJ_VOID, cell};
    // The low byte of 0x101 counts the closed cells, and 0x100 says that the two default entries
    // come first. Without that bit, closed[0] would be the tuple.
    ql_obj_closure_t *closure = (ql_obj_closure_t *)QL_OBJ_TO_PTR(ql_make_closure_from_proto_fun(rc, &context, 0x101, args));
    ASSERT_EQ(closure->n_closed, 1u);
    EXPECT_EQ(closure->closed[0], cell);
    ql_obj_fun_bc_t *fun = (ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(closure->fun);
    // The tuple is unpacked: its item, not the tuple itself, ends up in the function.
    EXPECT_EQ(fun->extra_args[0], one);

    // With a plain count of 1 the array starts directly with the cells.
    closure = (ql_obj_closure_t *)QL_OBJ_TO_PTR(ql_make_closure_from_proto_fun(rc, &context, 1, &cell));
    ASSERT_EQ(closure->n_closed, 1u);
    EXPECT_EQ(closure->closed[0], cell);
}

} // namespace
