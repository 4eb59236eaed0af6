// How each kind of exception appears when printed as an uncaught one.
#include <gtest/gtest.h>

#include <string>

#include "exc_fixture.h"

namespace {

using runtime_test::small;
using runtime_test::str;

TEST_F(ExcTest, EachKindPrintsItsMessage) {
    ql_obj_t key = str("k");
    ql_obj_t errno_only[] = {small(2)};
    ql_obj_t errno_text[] = {small(2), str("no file")};
    ql_obj_t unknown_errno[] = {small(1234)};
    const struct {
        ql_obj_t exc;
        const char *text;
    } cases[] = {
        {ql_obj_new_exception(&ql_type_ValueError), "ValueError: \n"},
        {ql_obj_new_exception_arg1(&ql_type_ValueError, str("bad")), "ValueError: bad\n"},
        // The key in str form, as every single argument.
        {ql_obj_new_exception_arg1(&ql_type_KeyError, key), "KeyError: k\n"},
        {ql_obj_new_exception_arg1(&ql_type_KeyError, small(3)), "KeyError: 3\n"},
        {ql_obj_new_exception_args(&ql_type_OSError, 1, errno_only), "OSError: [Errno 2] ENOENT\n"},
        {ql_obj_new_exception_args(&ql_type_OSError, 2, errno_text), "OSError: [Errno 2] ENOENT: no file\n"},
        {ql_obj_new_exception_args(&ql_type_OSError, 1, unknown_errno), "OSError: 1234\n"},
        // Only an exact OSError has the errno form.
        {ql_obj_new_exception_args(&ql_type_TimeoutError, 1, errno_only), "TimeoutError: 2\n"},
        {ql_obj_new_exception_arg1(&ql_type_StopIteration, small(7)), "StopIteration: 7\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exc_test::printed(c.exc), c.text);
    }
}

} // namespace
