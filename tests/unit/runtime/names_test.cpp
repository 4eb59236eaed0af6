// Starting the runtime, name lookup, and the pending keyboard interrupt.
#include "py/objdict.h"
#include "runtime_fixture.h"

using namespace runtime_test;

namespace {

TEST_F(RuntimeTest, StartMakesMainTheCurrentScope) {
    // At module level, locals and globals are the same dict object, not two equal ones. Storing a
    // name through either is then seen through both.
    EXPECT_EQ(QL_STATE_THREAD(dict_locals), QL_STATE_VM(dict_main));
    EXPECT_EQ(QL_STATE_THREAD(dict_globals), QL_STATE_VM(dict_main));
    EXPECT_EQ(ql_load_name(QL_QSTR___name__), q(QL_QSTR___main__));
    // One entry in the path, while the argument list and the table of loaded modules start out
    // empty.
    EXPECT_EQ(items_of(QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH]), (std::vector<ql_obj_t>{q(QL_QSTR_)}));
    EXPECT_EQ(QL_STATE_VM(ql_sys_argv_obj).len, 0u);
    EXPECT_EQ(ql_obj_dict_len(QL_OBJ_FROM_PTR(QL_STATE_VM(ql_loaded_modules_dict))), 0u);
}

TEST_F(RuntimeTest, NamesResolveLocalsGlobalsOverridesThenBuiltins) {
    // Each layer gives len its own number, from -1 for the builtins to -4 for the locals, so a
    // result tells which layer answered.
    EXPECT_EQ(ql_load_global(QL_QSTR_len), small(-1)) << "the builtins' value";
    ql_obj_t override_dict = ql_obj_new_dict(1);
    ql_obj_dict_store(override_dict, q(QL_QSTR_len), small(-2));
    QL_STATE_VM(ql_module_builtins_override_dict) = (ql_obj_dict_t *)QL_OBJ_TO_PTR(override_dict);
    EXPECT_EQ(ql_load_global(QL_QSTR_len), small(-2));
    // Locals and globals are still one dict here, so the name stored globally is found by
    // ql_load_name as well.
    ql_store_global(QL_QSTR_len, small(-3));
    EXPECT_EQ(ql_load_name(QL_QSTR_len), small(-3));

    // A function scope: locals differ from globals.
    QL_STATE_THREAD(dict_locals) = (ql_obj_dict_t *)QL_OBJ_TO_PTR(ql_obj_new_dict(1));
    ql_store_name(QL_QSTR_len, small(-4));
    EXPECT_EQ(ql_load_name(QL_QSTR_len), small(-4));
    EXPECT_EQ(ql_load_global(QL_QSTR_len), small(-3));
    // Removes only the local entry of -4; the lookup then falls through to the global -3.
    ql_delete_name(QL_QSTR_len);
    EXPECT_EQ(ql_load_name(QL_QSTR_len), small(-3));

    // A failed lookup raises NameError, but deleting a missing name raises KeyError.
    EXPECT_EQ(raised_text([] { ql_load_name(QL_QSTR_pin); }), "NameError: name 'pin' isn't defined");
    EXPECT_EQ(raised_text([] { ql_delete_global(QL_QSTR_pin); }), "KeyError: pin");
    EXPECT_EQ(raised_text([] { ql_delete_name(QL_QSTR_pin); }), "KeyError: pin");
}

TEST_F(RuntimeTest, BuildClassComesFromTheOverridesFirst) {
    // No override dict has been set at this point, so the native function itself is expected; the
    // override must then win over it.
    EXPECT_EQ(ql_load_build_class(), QL_OBJ_FROM_PTR(&ql_builtin___build_class___obj));
    ql_obj_t override_dict = ql_obj_new_dict(1);
    ql_obj_dict_store(override_dict, q(QL_QSTR___build_class__), small(1));
    QL_STATE_VM(ql_module_builtins_override_dict) = (ql_obj_dict_t *)QL_OBJ_TO_PTR(override_dict);
    EXPECT_EQ(ql_load_build_class(), small(1));
}

TEST_F(RuntimeTest, ScheduledKeyboardInterruptIsRaisedAtTheCheckPoint) {
    ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); // nothing pending
    ql_sched_keyboard_interrupt();
    // Scheduling only marks the interrupt as pending; nothing is raised until a check point that
    // handles exceptions.
    EXPECT_TRUE(ql_hal_is_interrupted());
    ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_ONLY);
    EXPECT_TRUE(ql_hal_is_interrupted()) << "callbacks only leave it pending";

    // Catches the raised object itself, so that the next line can compare its identity and not
    // only its text.
    ql_obj_t exc = obj_test::raised([] { ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    EXPECT_EQ(exc, QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception))) << "the preallocated record, no allocation";
    EXPECT_EQ(obj_test::exc_text(exc), "KeyboardInterrupt: ");
    EXPECT_FALSE(ql_hal_is_interrupted());

    // Schedules afresh, because raising the first one cleared the pending state.
    ql_sched_keyboard_interrupt();
    ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    EXPECT_FALSE(ql_hal_is_interrupted()) << "dropped, not raised";
}

} // namespace
