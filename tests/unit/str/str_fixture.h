// Helpers for the str and bytes tests: objects from C text, method calls
// through the runtime, repr text, and what a call raised.
#pragma once

#include <initializer_list>
#include <string>

#include "tests/unit/runtime/runtime_fixture.h"

namespace str_test {

ql_obj_t s(const char *text);                  // a str (interned when the text is)
ql_obj_t s(const char *data, size_t len);
ql_obj_t heap_s(const char *text);             // a str record, never interned
ql_obj_t b(const char *data, size_t len);      // a bytes
ql_obj_t b(const char *text);
ql_obj_t slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step);
ql_obj_t call(ql_obj_t self, const char *method, std::initializer_list<ql_obj_t> args);
std::string repr(ql_obj_t o);
std::string text(ql_obj_t o); // str form
// repr of what body returns, or "Type: message" of what it raised.
template <typename F>
std::string outcome(F body) {
    ql_obj_t result = QL_OBJ_VOID;
    ql_obj_t exc = obj_test::raised([&] { result = body(); });
    return exc != QL_OBJ_VOID ? obj_test::exc_text(exc) : repr(result);
}

} // namespace str_test

class StrTest : public RuntimeTest {};
