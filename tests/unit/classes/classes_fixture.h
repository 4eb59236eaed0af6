// Classes built from C: methods are native functions wrapped in a
// self-binding function type (as Python functions bind), classes are made
// by calling `type(name, bases, dict)`.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "py/objdict.h"
#include "py/objtype.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace classes_test {

// A native function object (kept for the whole run).
ql_obj_t native(ql_fun_var_t fun);
ql_obj_t native_kw(ql_fun_kw_t fun);
// The same as a method: looked up through an instance it binds self.
ql_obj_t method(ql_fun_var_t fun);
ql_obj_t method_kw(ql_fun_kw_t fun);

using member_list = std::initializer_list<std::pair<qstr, ql_obj_t>>;
ql_obj_t dict_of(member_list members);
ql_obj_t make_class(qstr name, std::initializer_list<ql_obj_t> bases, member_list members);
ql_obj_t call(ql_obj_t fun, std::initializer_list<ql_obj_t> args);
inline ql_obj_t type_obj(const ql_obj_type_t *type) {
    return QL_OBJ_FROM_PTR(type);
}
std::string repr(ql_obj_t o);
std::string str_of(ql_obj_t o);
ql_obj_t attr(ql_obj_t o, qstr name);

// What the test methods record.
extern std::string log;

} // namespace classes_test

class ClassesTest : public RuntimeTest {
protected:
    void SetUp() override;
};
