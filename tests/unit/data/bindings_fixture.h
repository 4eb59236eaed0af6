// Calls into the Python-facing module tables, and a byte buffer object for
// the functions that take buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "py/objdict.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace data_test {

// The member `name` of a module's globals.
ql_obj_t member(const ql_obj_dict_t &globals, qstr name);
// Calls the module function `name` with positional arguments.
ql_obj_t call(const ql_obj_dict_t &globals, qstr name, std::vector<ql_obj_t> args);
// Calls a callable with positional and keyword arguments (keyword pairs
// given as name, value).
ql_obj_t call_kw(ql_obj_t fun, std::vector<ql_obj_t> args, std::vector<std::pair<qstr, ql_obj_t>> kw = {});
// A method of an object, called with positional arguments.
ql_obj_t call_method(ql_obj_t self, qstr name, std::vector<ql_obj_t> args);

// A writable byte buffer object and its contents.
ql_obj_t buffer(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> contents(ql_obj_t buffer);

} // namespace data_test
