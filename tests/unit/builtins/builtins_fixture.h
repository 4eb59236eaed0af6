// The whole interpreter core on a heap of its own per test, with helpers to
// call built-ins by name and read what they printed or raised.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "py/runtime.h"

namespace builtins_test {

inline ql_obj_t small(ql_int_t n) {
    return ql_obj_new_small_int(n);
}
inline ql_obj_t q(qstr name) {
    return ql_obj_new_qstr(name);
}
ql_obj_t str(const char *text);
ql_obj_t tuple(std::initializer_list<ql_obj_t> items);
ql_obj_t list(std::initializer_list<ql_obj_t> items);

using kwargs_t = std::initializer_list<std::pair<qstr, ql_obj_t>>;

// The built-in `name` called with the arguments and keyword pairs.
ql_obj_t call(qstr name, std::initializer_list<ql_obj_t> args, kwargs_t kwargs = {});
// "Type: message" of what the call raised, "" when it returned.
std::string raised(qstr name, std::initializer_list<ql_obj_t> args, kwargs_t kwargs = {});
std::string repr(ql_obj_t o);
// What was printed to the console since the test began (or the last take).
std::string take_console();

} // namespace builtins_test

class BuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
