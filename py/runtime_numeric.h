// The operations of the number types that the small-integer fast paths
// defer to: on overflow to the int type, with a float or complex right
// operand to those types.  Each accepts a small-int operand.
#pragma once

#include "py/obj.h"

ql_obj_t ql_obj_int_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
ql_obj_t ql_obj_float_binary_op(ql_binary_op_t op, ql_float_t lhs, ql_obj_t rhs);
ql_obj_t ql_obj_complex_binary_op(ql_binary_op_t op, ql_float_t lhs_real, ql_float_t lhs_imag, ql_obj_t rhs);
