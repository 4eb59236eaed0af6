// Chained exceptions: the implicit context, the explicit cause, suppression,
// cycles, and printing that raises half-way.
#include <gtest/gtest.h>

#include <string>

#include "exc_fixture.h"
#include "py/runtime_raise.h"

namespace {

using exc_test::new_exc;
using exc_test::printed;
using exc_test::with_frames;

// try:
//     f()                 # line 4; f raises KeyError at line 2
// except KeyError:
//     raise ValueError    # line 6 (or "from" something)
struct handled_t {
    ql_obj_t first;
    ql_obj_t second;
};

handled_t raised_while_handling() {
    ql_obj_t first = with_frames(new_exc(&ql_type_KeyError, "k"), {{"code.py", 2, "f"}, {"code.py", 4, "<module>"}});
    ql_obj_t second = with_frames(new_exc(&ql_type_ValueError, "v"), {{"code.py", 6, "<module>"}});
    ql_store_attr(second, QL_QSTR___context__, first);
    return {first, second};
}

const std::string first_text =
    "Traceback (most recent call last):\n"
    "  File \"code.py\", line 4, in <module>\n"
    "  File \"code.py\", line 2, in f\n"
    "KeyError: k\n";
const std::string second_text =
    "Traceback (most recent call last):\n"
    "  File \"code.py\", line 6, in <module>\n"
    "ValueError: v\n";
const std::string context_heading = "\nDuring handling of the above exception, another exception occurred:\n\n";
const std::string cause_heading = "\nThe above exception was the direct cause of the following exception:\n\n";

TEST_F(ExcTest, ContextPrintsFirst) {
    handled_t h = raised_while_handling();
    EXPECT_EQ(printed(h.second), first_text + context_heading + second_text);
    // The limit applies to each exception of the chain.
    EXPECT_EQ(printed(h.second, -1),
              "Traceback (most recent call last):\n  File \"code.py\", line 2, in f\nKeyError: k\n" + context_heading +
                  second_text);
}

TEST_F(ExcTest, CauseReplacesContext) {
    // raise ValueError from cause, inside the handler.
    handled_t h = raised_while_handling();
    ql_obj_t cause = with_frames(new_exc(&ql_type_OSError, "c"), {{"lib.py", 9, "g"}});
    ql_store_attr(h.second, QL_QSTR___cause__, cause);
    const std::string cause_text = "Traceback (most recent call last):\n  File \"lib.py\", line 9, in g\nOSError: c\n";
    EXPECT_EQ(printed(h.second), cause_text + cause_heading + second_text);

    // raise ValueError from None: the context is kept but not shown.
    ql_store_attr(h.second, QL_QSTR___cause__, QL_CONST_NONE);
    EXPECT_EQ(ql_load_attr(h.second, QL_QSTR___suppress_context__), QL_CONST_TRUE);
    EXPECT_EQ(ql_load_attr(h.second, QL_QSTR___context__), h.first);
    EXPECT_EQ(printed(h.second), second_text);

    // Unsuppressed, with a context of None the cause shows.
    ql_store_attr(h.second, QL_QSTR___cause__, cause);
    ql_store_attr(h.second, QL_QSTR___suppress_context__, QL_CONST_FALSE);
    ql_store_attr(h.second, QL_QSTR___context__, QL_CONST_NONE);
    EXPECT_EQ(printed(h.second), cause_text + cause_heading + second_text);
}

// A chain that leads back to an exception being printed stops there, and
// printing the same chain again gives the same text.
TEST_F(ExcTest, CyclicChainStops) {
    handled_t h = raised_while_handling();
    ql_store_attr(h.first, QL_QSTR___context__, h.second);
    std::string text = printed(h.second);
    EXPECT_EQ(text, first_text + context_heading + second_text);
    EXPECT_EQ(printed(h.second), text);
    EXPECT_EQ(printed(h.first), second_text + context_heading + first_text);

    ql_store_attr(h.first, QL_QSTR___context__, h.first);
    EXPECT_EQ(printed(h.first), first_text);
}

// An argument whose printing raises.
void raising_print(const ql_print_t *, ql_obj_t, ql_print_kind_t) {
    ql_raise_msg_str(&ql_type_RuntimeError, "cannot print");
}
QL_DEFINE_CONST_OBJ_TYPE(unprintable_type, QL_QSTR_, QL_TYPE_FLAG_NONE, print, raising_print);

TEST_F(ExcTest, PrintingThatRaisesLeavesNoMarks) {
    ql_obj_t unprintable = QL_OBJ_FROM_PTR(ql_obj_malloc_helper(sizeof(ql_obj_base_t), &unprintable_type));
    ql_obj_t first = ql_obj_new_exception_arg1(&ql_type_KeyError, unprintable);
    ql_obj_t second = new_exc(&ql_type_ValueError, "v");
    ql_store_attr(second, QL_QSTR___context__, first);
    EXPECT_EQ(obj_test::exc_text(obj_test::raised([&] { printed(second); })), "RuntimeError: cannot print");
    EXPECT_FALSE(ql_obj_exception_get_native(first)->marked);
    EXPECT_FALSE(ql_obj_exception_get_native(second)->marked);
    // The first is still printed as part of the chain.
    ql_obj_exception_get_native(first)->args = ql_obj_exception_get_native(second)->args;
    EXPECT_EQ(printed(second), "KeyError: v\n" + context_heading + "ValueError: v\n");
}

} // namespace
