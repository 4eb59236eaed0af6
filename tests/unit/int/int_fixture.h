// A fresh interpreter state and heap for each integer test, and helpers to
// build integers from text, print them and capture raised exceptions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../obj/obj_fixture.h"
#include "py/obj.h"
#include "py/objint.h"

namespace int_test {

// Runs body under a handler: the raised object, or null when none.
using obj_test::raised;

// "Type: message" of an exception, "" for null.
std::string exc_text(ql_obj_t exc);
// The integer written in text (decimal or with a 0x/0o/0b prefix, signed).
ql_obj_t num(const char *text);
// o in base 10, or in the base with its Python prefix ("-0x1f").
std::string text(ql_obj_t o, int base = 10);

// What the stand-ins of other modules saw; each returns Ellipsis.
struct seen_t {
    ql_binary_op_t op;
    ql_obj_t lhs;
    ql_obj_t rhs;
    ql_float_t lhs_float;
    int calls;
    qstr file; // of the last traceback entry
    size_t line;
};
extern seen_t seen;

// Clears the heap and the interpreter state.
void reset_interpreter();

} // namespace int_test

class IntTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
