// A runtime whose comparisons dispatch to the types' slots, as sorting and
// comparing sequences need; it replaces the weak small-int one of the
// object model's doubles.
#include <cstdio>
#include <string>

#include "py/print.h"
#include "py/runtime.h"
#include "py/objexcept.h"
#include "py/runtime_raise.h"
#include "tests/unit/obj/obj_fixture.h"

namespace {

int compare_ints(ql_binary_op_t op, ql_int_t a, ql_int_t b) {
    switch (op) {
    case QL_BINARY_OP_LESS:
        return a < b;
    case QL_BINARY_OP_MORE:
        return a > b;
    case QL_BINARY_OP_LESS_EQUAL:
        return a <= b;
    case QL_BINARY_OP_MORE_EQUAL:
        return a >= b;
    default:
        return -1;
    }
}

} // namespace

// Small ints compare among themselves, strings by their bytes, anything
// else goes to the left operand's binary_op slot; the rest is a TypeError.
ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    if (op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) {
        return ql_obj_equal_not_equal(op, lhs, rhs);
    }
    if (ql_obj_is_small_int(lhs) && ql_obj_is_small_int(rhs)) {
        int result = compare_ints(op, ql_obj_small_int_value(lhs), ql_obj_small_int_value(rhs));
        if (result >= 0) {
            return ql_obj_new_bool(result);
        }
    } else if (ql_obj_is_str(lhs) && ql_obj_is_str(rhs)) {
        std::string a = obj_test::str_text(lhs), b = obj_test::str_text(rhs);
        int result = compare_ints(op, a.compare(b), 0);
        if (result >= 0) {
            return ql_obj_new_bool(result);
        }
    } else if (ql_obj_is_obj(lhs)) {
        const ql_obj_type_t *type = ql_obj_get_type(lhs);
        if (QL_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (result != QL_OBJ_VOID) {
                return result;
            }
        }
    }
    // A plain buffer: the raise jumps over this frame.
    static char text[96];
    snprintf(text, sizeof(text), "unsupported types for op: '%s', '%s'", ql_obj_get_type_str(lhs),
             ql_obj_get_type_str(rhs));
    ql_raise_msg_str(&ql_type_TypeError, text);
}

ql_obj_t ql_call_function_1(ql_obj_t fun, ql_obj_t arg) {
    return ((const ql_obj_fun_builtin_fixed_t *)QL_OBJ_TO_PTR(fun))->fun._1(arg);
}

