// compile, eval and exec through the compiler and the interpreter.
#include "builtins_fixture.h"
#include "py/objdict.h"
#include "py/state.h"

using namespace builtins_test;

// Object handles are compared directly here, which works because an integer such as 7 or 10 is
// held in the handle itself.
TEST_F(BuiltinsTest, EvalAndExecRunText) {
    EXPECT_EQ(call(QL_QSTR_eval, {str("1 + 2 * 3")}), small(7));
    ql_obj_t globals = ql_obj_new_dict(0);
    call(QL_QSTR_exec, {str("x = 5\ny = x * 2"), globals});
    EXPECT_EQ(ql_obj_dict_get(globals, q(QL_QSTR_y)), small(10));
    EXPECT_EQ(call(QL_QSTR_eval, {str("y + 1"), globals}), small(11));
    // With a separate locals dict, a store goes there while a name it lacks is still read from
    // globals: y comes from the first exec, z lands in locals.
    ql_obj_t locals = ql_obj_new_dict(0);
    call(QL_QSTR_exec, {str("z = y"), globals, locals});
    EXPECT_EQ(ql_obj_dict_get(locals, q(QL_QSTR_z)), small(10));
    EXPECT_EQ(QL_STATE_THREAD(dict_globals), QL_STATE_VM(dict_main)) << "the current dicts come back";
}

TEST_F(BuiltinsTest, CompiledCodeRunsInTheGivenGlobals) {
    // Compiling binds no dict. The same code object gets its globals when exec runs it, so w is
    // stored in the dict passed there.
    ql_obj_t code = call(QL_QSTR_compile, {str("w = 3"), str("<test>"), str("exec")});
    ql_obj_t globals = ql_obj_new_dict(0);
    call(QL_QSTR_exec, {code, globals});
    EXPECT_EQ(ql_obj_dict_get(globals, q(QL_QSTR_w)), small(3));
}

TEST_F(BuiltinsTest, EvalExecErrors) {
    EXPECT_EQ(raised(QL_QSTR_compile, {str("1"), str("<test>"), str("run")}), "ValueError: bad compile mode");
    EXPECT_EQ(raised(QL_QSTR_exec, {small(5)}), "TypeError: object with buffer protocol required");
    EXPECT_EQ(raised(QL_QSTR_eval, {str("1"), list({})}), "TypeError: ");
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // rest of the message open.
    EXPECT_EQ(raised(QL_QSTR_eval, {str("1 +")}).rfind("SyntaxError", 0), 0u);
    // A raise inside the code leaves the current dicts as they were.
    ql_obj_t globals = ql_obj_new_dict(0);
    EXPECT_EQ(raised(QL_QSTR_exec, {str("1 // 0"), globals}), "ZeroDivisionError: division by zero");
    EXPECT_EQ(QL_STATE_THREAD(dict_globals), QL_STATE_VM(dict_main));
    EXPECT_EQ(QL_STATE_THREAD(dict_locals), QL_STATE_VM(dict_main));
}
