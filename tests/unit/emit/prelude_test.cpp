// The prelude the emitter writes: signature, sizes, names, cells and the
// line-number table, read back with the decoder.
#include "emit_fixture.h"
#include "py/lexer.h"

namespace {

class EmittedPrelude : public EmitTest {
  protected:
    std::vector<std::string> arg_names() {
        ql_bc_prelude_t p = prelude();
        std::vector<std::string> names;
        for (const byte *ptr = p.arg_names; ptr < p.line_info;) {
            names.push_back(qstr_str(module_qstrs[ql_decode_uint(&ptr)]));
        }
        return names;
    }
};

TEST_F(EmittedPrelude, SignatureNamesAndCells) {
    // A closure's free variable comes first as a leading argument without a
    // name; b is a parameter cell, z a local cell.
    add_id("x", ID_INFO_KIND_FREE, 0, 0);
    add_id("a", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 1);
    add_id("b", ID_INFO_KIND_CELL, ID_FLAG_IS_PARAM, 2);
    add_id("c", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 3);
    add_id("rest", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM, 4);
    add_id("z", ID_INFO_KIND_CELL, 0, 5);
    scope.num_pos_args = 3;
    scope.num_kwonly_args = 1;
    scope.num_def_pos_args = 1;
    scope.num_locals = 6;
    scope.exc_stack_size = 2;
    scope.scope_flags = QL_SCOPE_FLAG_VARARGS | QL_SCOPE_FLAG_DEFKWARGS;
    ASSERT_EQ(compile([](emit_t *e) {
                  ql_emit_bc_load_null(e);
                  ql_emit_bc_load_null(e);
                  ql_emit_bc_pop_top(e);
                  ql_emit_bc_return_value(e);
              }),
              "");
    ql_bc_prelude_t p = prelude();
    EXPECT_EQ(p.sig.n_state, 8u);
    EXPECT_EQ(p.sig.n_exc_stack, 2u);
    EXPECT_EQ(p.sig.scope_flags, QL_SCOPE_FLAG_VARARGS | QL_SCOPE_FLAG_DEFKWARGS);
    EXPECT_EQ(p.sig.n_pos_args, 3u);
    EXPECT_EQ(p.sig.n_kwonly_args, 1u);
    EXPECT_EQ(p.sig.n_def_pos_args, 1u);
    EXPECT_EQ(qstr_str(module_qstrs[p.qstr_block_name_idx]), std::string("f"));
    EXPECT_EQ(arg_names(), (std::vector<std::string>{"*", "a", "b", "c"}));
    EXPECT_EQ(hex({p.cells, p.cells + p.n_cell}), "02 05");
    // The code info is the name, the argument names and an empty line table.
    EXPECT_EQ(p.n_info, 5u);
    EXPECT_EQ(p.line_info, p.line_info_top);
    EXPECT_EQ(hex(opcodes()), "53 53 59 63");
    EXPECT_EQ(p.opcodes + 4, scope.raw_code->fun_data + scope.raw_code->fun_data_len);
}

TEST_F(EmittedPrelude, LineNumbersOfEveryInstruction) {
    ASSERT_EQ(compile([](emit_t *e) {
                  ql_emit_bc_set_source_line(e, 1);
                  ql_emit_bc_load_null(e);     // 0: line 1
                  ql_emit_bc_set_source_line(e, 2);
                  ql_emit_bc_load_const_small_int(e, 100); // 1: line 2
                  ql_emit_bc_set_source_line(e, 102);
                  ql_emit_bc_pop_top(e);       // 4: line 102
                  ql_emit_bc_set_source_line(e, 50); // going back is ignored
                  ql_emit_bc_pop_top(e);       // 5: line 102
                  ql_emit_bc_set_source_line(e, 3102);
                  for (int i = 0; i < 40; i++) {
                      ql_emit_bc_load_null(e); // 6 ... 45: line 3102
                  }
                  ql_emit_bc_set_source_line(e, 3103);
                  ql_emit_bc_return_value(e);  // 46: line 3103
              }),
              "");
    ql_bc_prelude_t p = prelude();
    // +1 line at 1; +100 at 4 in one entry; +3000 in two; 40 bytes, 1 line.
    EXPECT_EQ(hex({p.line_info, p.line_info_top}), "21 83 64 F2 FF B0 B9 1F 29");
    EXPECT_EQ(p.n_info, 1 + 9u);
    struct {
        size_t offset, line;
    } cases[] = {{0, 1}, {1, 2}, {3, 2}, {4, 102}, {5, 102}, {6, 3102}, {45, 3102}, {46, 3103}};
    for (const auto &c : cases) {
        EXPECT_EQ(ql_bc_get_line(p.line_info, p.line_info_top, c.offset), c.line) << c.offset;
    }
}

TEST_F(EmittedPrelude, NoLineTableWhenOptimising) {
    line_numbers = false;
    ASSERT_EQ(compile([](emit_t *e) {
                  ql_emit_bc_set_source_line(e, 7);
                  ql_emit_bc_load_null(e);
              }),
              "");
    ql_bc_prelude_t p = prelude();
    EXPECT_EQ(p.line_info, p.line_info_top);
    EXPECT_EQ(ql_bc_get_line(p.line_info, p.line_info_top, 0), 1u);
}

// Long jumps shrinking move the line entries' offsets: the table follows
// the final layout, and a growing table moves no label.
TEST_F(EmittedPrelude, LineTableFollowsTheFinalLayout) {
    ASSERT_EQ(compile([](emit_t *e) {
                  for (int i = 0; i < 20; i++) {
                      ql_emit_bc_set_source_line(e, 1 + 10 * i);
                      ql_emit_bc_pop_jump_if(e, false, 0);
                  }
                  ql_emit_bc_set_source_line(e, 500);
                  ql_emit_bc_label_assign(e, 0);
                  ql_emit_bc_load_null(e);
              }),
              "");
    ql_bc_prelude_t p = prelude();
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(ql_bc_get_line(p.line_info, p.line_info_top, 2 * i), 1 + 10u * i) << i;
    }
    EXPECT_EQ(ql_bc_get_line(p.line_info, p.line_info_top, 40), 500u);
    EXPECT_EQ(opcodes().size(), 41u);
}

} // namespace
