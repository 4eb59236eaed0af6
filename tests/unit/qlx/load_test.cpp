// Loading well-formed files: what the writer saves comes back the same, and
// the header's three refusals.
#include "qlx_fixture.h"

#include "py/lexer.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/parsenum_float.h"
#include "py/qstr.h"

namespace {

// Saves compiled modules, loads them back and checks that tables, constants, function data and
// children survive, then tests hand-built files for static names and for the header checks.
// compile_module() compiles a generator first and then a module that refers to it, and leaves the
// results in the fixture for save(). load() returns the error text and fills loaded, which the
// tests compare with what the fixture kept from compiling. A test therefore has to call
// compile_module() before save(), and load() before it looks at loaded.
class QlxLoad : public QlxTest {
  protected:
    // A module with a generator child and constants of every kind.
    void compile_module() {
        add_id("a", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 0);
        scope.num_pos_args = 1;
        scope.num_locals = 1;
        ASSERT_EQ(compile([](emit_t *e) {
                      ql_emit_bc_set_source_line(e, 3);
                      ql_emit_bc_load_local(e, qstr_from_str("a"), 0, QL_EMIT_IDOP_LOCAL_FAST);
                      // The yield is what makes the child a generator, which later tests rely on.
                      ql_emit_bc_yield(e, QL_EMIT_YIELD_VALUE);
                      ql_emit_bc_return_value(e);
                  }),
                  "");
        // Kept before the scope is reset below, as that would lose the only pointer to the child,
        // which the module's code needs.
        child = scope.raw_code;
        ids.clear();
        scope = {};
        scope.simple_name = q("<module>");
        ql_obj_t one = ql_obj_new_small_int(1);
        ql_obj_t inner[] = {ql_obj_new_str("t", 1), QL_CONST_NONE};
        ql_obj_t outer[] = {one, ql_obj_new_tuple(2, inner)};
        // Lengths are given in bytes: the accented letter takes two, so "text \xc3\xa9" has 7, and
        // "\0b" needs its 2 because it starts with a zero byte. The empty bytes object has to stay
        // third, since a test looks it up at index 2.
        consts = {ql_obj_new_str("text \xc3\xa9", 7),
                  ql_obj_new_bytes((const byte *)"\0b", 2),
                  QL_CONST_EMPTY_BYTES,
                  ql_parse_num_integer("123456789012345678901234567890", 30, 10, nullptr),
                  ql_parse_num_decimal("1.5", 3, false, false, nullptr),
                  ql_parse_num_decimal("2j", 2, true, false, nullptr),
                  ql_obj_new_tuple(2, outer),
                  QL_CONST_ELLIPSIS,
                  QL_CONST_TRUE,
                  QL_CONST_EMPTY_TUPLE,
                  ql_obj_new_str("", 0)};
        ASSERT_EQ(compile([this](emit_t *e) {
                      for (ql_obj_t o : consts) {
                          ql_emit_bc_load_const_obj(e, o);
                      }
                      ql_emit_bc_build(e, consts.size(), QL_EMIT_BUILD_TUPLE);
                      ql_emit_bc_store_global(e, qstr_from_str("x"), QL_EMIT_IDOP_GLOBAL_NAME);
                      ql_emit_bc_label_assign(e, 0);
                      ql_emit_bc_make_function(e, child, false);
                      ql_emit_bc_store_global(e, qstr_from_str("g"), QL_EMIT_IDOP_GLOBAL_NAME);
                      ql_emit_bc_load_global(e, qstr_from_str("x"), QL_EMIT_IDOP_GLOBAL_NAME);
                      // A backward jump, so that label 0 lies before it. The code is there to be
                      // saved and loaded, not run: x is a tuple of eleven items and so true, and
                      // the loop would not end.
                      ql_emit_bc_pop_jump_if(e, true, 0);
                      ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
                      ql_emit_bc_return_value(e);
                  }),
                  "");
    }

    static std::string repr(ql_obj_t o) {
        print_capture_t out;
        ql_obj_print_helper(&out.print, o, PRINT_REPR);
        return out.text;
    }

    ql_raw_code_t *child = nullptr;
    std::vector<ql_obj_t> consts;
};

TEST_F(QlxLoad, WhatIsSavedLoadsBackTheSame) {
    compile_module();
    std::string file = save();
    ASSERT_EQ(load(file), "");

    ASSERT_EQ(loaded.n_qstr, saved_qstrs.size());
    for (size_t i = 0; i < loaded.n_qstr; i++) {
        // The order matters as well as the names, because the code refers to qstrs by their index
        // in this table.
        EXPECT_EQ(loaded.context->qstr_table[i], saved_qstrs[i]) << qstr_str(saved_qstrs[i]);
    }
    ASSERT_EQ(loaded.n_obj, module_objs.size());
    for (size_t i = 0; i < loaded.n_obj; i++) {
        ql_obj_t was = module_objs[i], now = loaded.context->obj_table[i];
        // Loaded constants can be new objects, so type and printed form are compared instead of
        // the pointers.
        EXPECT_EQ(ql_obj_get_type(now), ql_obj_get_type(was)) << repr(was);
        EXPECT_EQ(repr(now), repr(was));
    }
    // Here the object itself must be the same: an equal but separate empty bytes object would
    // print alike and pass the loop above.
    EXPECT_EQ(loaded.context->obj_table[2], QL_CONST_EMPTY_BYTES);

    const ql_raw_code_t *top = loaded.rc, *was = scope.raw_code;
    ASSERT_EQ(top->kind, QL_CODE_BYTECODE);
    ASSERT_EQ(hex({top->fun_data, top->fun_data + top->fun_data_len}), hex(fun_data()));
    EXPECT_NE(top->fun_data, was->fun_data) << "the function data is copied";
    ASSERT_EQ(top->n_children, 1u);
    const ql_raw_code_t *gen = top->children[0];
    EXPECT_EQ(hex({gen->fun_data, gen->fun_data + gen->fun_data_len}),
              hex({child->fun_data, child->fun_data + child->fun_data_len}));
    EXPECT_TRUE(gen->is_generator);
    EXPECT_FALSE(top->is_generator);
    EXPECT_EQ(gen->n_children, 0u);

    // Saving what was loaded gives the same file.
    module_objs.assign(loaded.context->obj_table, loaded.context->obj_table + loaded.n_obj);
    // save() works from the fixture's object list and raw code, so both are replaced by the loaded
    // ones. The cast only lets the const pointer fit the field.
    scope.raw_code = const_cast<ql_raw_code_t *>(loaded.rc);
    EXPECT_EQ(save(), file);
}

TEST_F(QlxLoad, AGeneratorFunctionGetsTheGeneratorWrapper) {
    compile_module();
    ASSERT_EQ(load(save()), "");
    // children[0] is the generator, the only child compile_module() makes.
    ql_obj_t fun = ql_make_function_from_proto_fun(loaded.rc->children[0], loaded.context, nullptr);
    EXPECT_EQ(ql_obj_get_type(fun), &ql_type_gen_wrap);
}

TEST_F(QlxLoad, StaticQstrsInternNothing) {
    size_t n_pool, n_before, n_after, bytes, total;
    FunData f;
    f.code = {0x11, 0x01, 0x63}; // LOAD_NAME len; RETURN_VALUE
    std::string file = QlxFile::module().raw_code(f).out;
    // Counted after the file is built, so that a difference can come only from load().
    qstr_pool_info(&n_pool, &n_before, &bytes, &total);
    ASSERT_EQ(load(file), "");
    qstr_pool_info(&n_pool, &n_after, &bytes, &total);
    EXPECT_EQ(n_after, n_before);
    // module() with no arguments writes two static names, and operand 1 in the code above picks
    // the second, len.
    EXPECT_EQ(loaded.context->qstr_table[0], (uint16_t)QL_QSTR__lt_module_gt_);
    EXPECT_EQ(loaded.context->qstr_table[1], (uint16_t)QL_QSTR_len);

    // The counterpart: a name written out as text has to be interned by the loader and read back
    // the same.
    std::string named = QlxFile().header().uint(2).uint(0).qstr_text("m.py").qstr_text("brand_new_name").raw_code(f).out;
    ASSERT_EQ(load(named), "");
    EXPECT_STREQ(qstr_str(loaded.context->qstr_table[1]), "brand_new_name");
}

TEST_F(QlxLoad, TheHeaderIsCheckedFirst) {
    FunData f;
    // A valid body that goes after every header, so the header alone decides the result.
    std::string body = QlxFile().uint(2).uint(0).qstr_static(1).qstr_static(2).raw_code(f).out;
    // The third header value holds the native architecture above its low two bits and the
    // sub-version in them: 1 << 2 | 3 is architecture 1 with sub-version 3. The cases also fix the
    // order of the checks. A Q file gets its own message whatever its version, and version 5 with
    // native code is called incompatible, so the version is checked before the native part.
    const struct {
        QlxFile header;
        const char *error;
    } cases[] = {
        {QlxFile().header(), ""},
        {QlxFile().header('F', 6, 0x01, 0), ""}, // a sub-version without native code is fine
        {QlxFile().header('Q', 6), "ValueError: Quillon .qlx file; use Ferrule qlx-cross"},
        {QlxFile().header('Q', 5), "ValueError: Quillon .qlx file; use Ferrule qlx-cross"},
        {QlxFile().header('M', 6), "ValueError: incompatible .qlx file"},
        {QlxFile().header('F', 5), "ValueError: incompatible .qlx file"},
        {QlxFile().header('F', 7), "ValueError: incompatible .qlx file"},
        {QlxFile().header('F', 6, 0, 32), "ValueError: incompatible .qlx file"},
        {QlxFile().header('F', 6, 1 << 2, 31), "ValueError: incompatible .qlx file"}, // native, wrong sub-version
        {QlxFile().header('F', 6, 1 << 2 | 3, 31), "ValueError: native code in .qlx unsupported"},
        {QlxFile().header('F', 6, 0x3F << 2 | 3, 31), "ValueError: native code in .qlx unsupported"},
        {QlxFile().header('F', 5, 1 << 2 | 3, 31), "ValueError: incompatible .qlx file"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(load(c.header.out + body), c.error) << hex({c.header.out.begin(), c.header.out.end()});
    }
}

} // namespace
