// bool: False and True are immediates; as numbers they are the small ints
// 0 and 1, so every operation but len() is passed on to int.
#include "py/obj.h"
#include "py/print.h"

// Holds no arithmetic of its own: an operator turns the left operand into 1 or 0 and goes through
// the generic dispatcher again, which then lands in int. Arithmetic therefore yields ints, so
// -True gives -1.
static ql_obj_t bool_as_small_int(ql_obj_t b) {
    return ql_obj_new_small_int(b == QL_CONST_TRUE ? 1 : 0);
}

static void bool_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    bool value = self == QL_CONST_TRUE;
    // JSON spells its literals in lower case, unlike Python's own output.
    if (kind == PRINT_JSON) {
        ql_print_str(print, value ? "true" : "false");
    } else {
        ql_print_str(print, value ? "True" : "False");
    }
}

static ql_obj_t bool_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 1, false));
    // The count is tested first so that args[0] is not read when there is no argument; bool() is
    // then False.
    return ql_obj_new_bool(n_args == 1 && ql_obj_is_true(args[0]));
}

static ql_obj_t bool_unary_op(ql_unary_op_t op, ql_obj_t self) {
    if (op == QL_UNARY_OP_LEN) {
        return QL_OBJ_VOID;
    }
    return ql_unary_op(op, bool_as_small_int(self));
}

static ql_obj_t bool_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    return ql_binary_op(op, bool_as_small_int(lhs), rhs);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_bool, QL_QSTR_bool, QL_TYPE_FLAG_JSON | QL_TYPE_FLAG_EQ_OTHER_TYPES, make_new,
                         bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op, bool_binary_op,
                         parent, &ql_type_int);
