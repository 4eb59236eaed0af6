// Complex numbers: a heap record holding two single-precision floats, both
// stored exactly (unlike a float word, which keeps 30 bits).
#pragma once

#include "py/obj.h"

struct ql_obj_complex_t {
    ql_obj_base_t base;
    ql_float_t real;
    ql_float_t imag;
};

ql_obj_t ql_obj_new_complex(ql_float_t real, ql_float_t imag);

// lhs_real + lhs_imag j  op  rhs, where rhs is a complex number or anything
// ql_obj_get_complex_maybe accepts; QL_OBJ_VOID for other operands and
// operators.
ql_obj_t ql_obj_complex_binary_op(ql_binary_op_t op, ql_float_t lhs_real, ql_float_t lhs_imag, ql_obj_t rhs);
