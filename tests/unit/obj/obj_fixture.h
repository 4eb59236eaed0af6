// A fresh interpreter state and heap for each object-model test, and
// helpers to capture printing and raised exceptions.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <string>

#include "py/nlr.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/state.h"

namespace obj_test {

// Stand-in records of the doubles for types that arrive later.
struct bigint_t {
    ql_obj_base_t base;
    int64_t value;
};
struct complex_t {
    ql_obj_base_t base;
    ql_float_t real;
    ql_float_t imag;
};
int64_t bigint_value(ql_obj_t o);
ql_obj_t new_bigint(int64_t value);
ql_obj_t new_str(const ql_obj_type_t *type, const char *text);
std::string str_text(ql_obj_t o);

// What the console sink received; where nlr_jump_fail jumps.
extern std::string console;
extern std::jmp_buf *jump_fail_target;

// A sink that collects text.
struct capture_t {
    std::string text;
    ql_print_t print;
    capture_t();
};

// Runs body under a handler: the raised object, or null when none.
template <typename F>
ql_obj_t raised(F body) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        body();
        nlr_pop();
        return QL_OBJ_VOID;
    }
    return (ql_obj_t)nlr.ret_val;
}

// The exception's "Type: message" form; "" when nothing was raised.
std::string exc_text(ql_obj_t exc);
std::string print_to_string(ql_obj_t o, ql_print_kind_t kind);

} // namespace obj_test

class ObjTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
