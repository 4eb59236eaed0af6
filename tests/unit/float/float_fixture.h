// A fresh interpreter state and heap per test, and helpers that turn
// floats into text and catch what the float code raises.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/nlr.h"
#include "py/obj.h"

namespace float_test {

// The text ql_format_float writes into a buffer of buf_size bytes (the size
// the print layer uses when not given).
std::string format(float f, char fmt, int prec, char sign = 0, size_t buf_size = 30);
// What repr() prints: shortest digits with a forced ".0".
std::string repr(float f);
// What print() shows for any object.
std::string print_obj(ql_obj_t o);
// The decoded value that a float word keeps.
float word_value(float f);

std::string print_obj_exc(ql_obj_t exc);

// Runs body under a handler: the "Type: message" of what it raised, or ""
// when nothing was raised; *result gets body's value.
template <typename F>
std::string raised(F body, ql_obj_t *result = nullptr) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t r = body();
        nlr_pop();
        if (result) {
            *result = r;
        }
        return "";
    }
    return print_obj_exc((ql_obj_t)nlr.ret_val);
}
} // namespace float_test

class FloatTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
