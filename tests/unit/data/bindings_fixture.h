// Calls into the Python-facing module tables, and a byte buffer object for
// the functions that take buffers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/objdict.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace data_test {

// The member `name` of a module's globals.
ql_obj_t member(const ql_obj_dict_t &globals, qstr name);
// Calls with positional arguments.  The calls may raise, so they take no
// argument that owns memory: a jump out would skip its destructor.
ql_obj_t call_fun(ql_obj_t fun, size_t n_args, const ql_obj_t *args);
inline ql_obj_t call_fun(ql_obj_t fun, std::initializer_list<ql_obj_t> args) {
    return call_fun(fun, args.size(), args.begin());
}
// The module function `name`.
inline ql_obj_t call(const ql_obj_dict_t &globals, qstr name, size_t n_args, const ql_obj_t *args) {
    return call_fun(member(globals, name), n_args, args);
}
inline ql_obj_t call(const ql_obj_dict_t &globals, qstr name, std::initializer_list<ql_obj_t> args) {
    return call(globals, name, args.size(), args.begin());
}
// A method of an object.
ql_obj_t call_method(ql_obj_t self, qstr name, std::initializer_list<ql_obj_t> args);

// A writable byte buffer object and its contents.
ql_obj_t buffer(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> contents(ql_obj_t buffer);

} // namespace data_test
