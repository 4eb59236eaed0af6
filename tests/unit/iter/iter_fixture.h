// Building iterators and deques through their constructors and reading
// what they produce.
#pragma once

#include <initializer_list>
#include <string>

#include "tests/unit/classes/classes_fixture.h"

extern const ql_obj_type_t ql_type_enumerate;
extern const ql_obj_type_t ql_type_filter;
extern const ql_obj_type_t ql_type_map;
extern const ql_obj_type_t ql_type_zip;
extern const ql_obj_type_t ql_type_reversed;

namespace iter_test {

// The class and runtime helpers the tests build their cases from.
using namespace classes_test;
using runtime_test::list;
using runtime_test::raised_text;
using runtime_test::small;
using runtime_test::tuple;

// type(args...).
ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args);
// The repr of the list of everything o iterates over.
std::string drained(ql_obj_t o);
// o.name(args...).
ql_obj_t call_method(ql_obj_t o, qstr name, std::initializer_list<ql_obj_t> args);

} // namespace iter_test

class IterTest : public ClassesTest {};
