// Unary and binary operators: the small-integer fast paths, then dispatch
// through the operand types with the in-place and reflected fallbacks.
#include <stdint.h>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/objint.h"
#include "py/opfast.h"

// Indexed by ql_unary_op_t, so the entries must keep the order of the enumerators. A 0 marks an
// operator without a method name.
const uint8_t ql_unary_op_method_name[] = {
    QL_QSTR___pos__, QL_QSTR___neg__,  QL_QSTR___invert__, 0,
    QL_QSTR___bool__, QL_QSTR___len__, QL_QSTR___hash__,   QL_QSTR___abs__,
    QL_QSTR___int__, QL_QSTR___float__, QL_QSTR___complex__, 0,
};
// This catches a missing or extra entry, but not two entries that have changed places.
static_assert(QL_ARRAY_SIZE(ql_unary_op_method_name) == QL_UNARY_OP_SIZEOF + 1);

// Indexed by ql_binary_op_t, in the same way. The in-place, plain and reflected groups each list
// their 13 operators in the same order, which the steps of 13 and 15 in ql_binary_op depend on.
const uint8_t ql_binary_op_method_name[] = {
    QL_QSTR___lt__, QL_QSTR___gt__, QL_QSTR___eq__, QL_QSTR___le__, QL_QSTR___ge__, QL_QSTR___ne__,
    0, 0, 0, // in, is, exception match
    0, 0, 0, 0, 0, QL_QSTR___iadd__, QL_QSTR___isub__, 0, 0, 0, 0, 0, 0,
    QL_QSTR___or__, QL_QSTR___xor__, QL_QSTR___and__, QL_QSTR___lshift__, QL_QSTR___rshift__,
    QL_QSTR___add__, QL_QSTR___sub__, QL_QSTR___mul__, QL_QSTR___matmul__, QL_QSTR___floordiv__,
    QL_QSTR___truediv__, QL_QSTR___mod__, QL_QSTR___pow__,
    QL_QSTR___divmod__, QL_QSTR___contains__,
    QL_QSTR___ror__, QL_QSTR___rxor__, QL_QSTR___rand__, QL_QSTR___rlshift__, QL_QSTR___rrshift__,
    QL_QSTR___radd__, QL_QSTR___rsub__, QL_QSTR___rmul__, QL_QSTR___rmatmul__, QL_QSTR___rfloordiv__,
    QL_QSTR___rtruediv__, QL_QSTR___rmod__, QL_QSTR___rpow__,
};
static_assert(QL_ARRAY_SIZE(ql_binary_op_method_name) == QL_BINARY_OP_REVERSE_POWER + 1);
// The tables keep each name in one byte, so a qstr of 256 or more would not fit. The last name of
// each table is the one tested.
static_assert(QL_QSTR___rpow__ < 256 && QL_QSTR___complex__ < 256, "operator names are static qstrs");

// ---- unary ------------------------------------------------------------------------------------

static ql_obj_t small_int_unary_op(ql_unary_op_t op, ql_obj_t o) {
    ql_int_t n = ql_obj_small_int_value(o);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(n != 0);
        case QL_UNARY_OP_NEGATIVE:
            // -(-2^30) does not fit a small int: ql_obj_new_int makes it big.
            return ql_obj_new_int(-n);
        // The absolute value of -2^30 also leaves the small range, so this too goes through
        // ql_obj_new_int.
        case QL_UNARY_OP_ABS:
            return ql_obj_new_int(n < 0 ? -n : n);
        case QL_UNARY_OP_INVERT:
            // Inverting can't overflow: ~n is -n - 1, which maps the small range onto itself, with
            // -2^30 becoming 2^30 - 1.
            return ql_obj_new_small_int(~n);
        default: // POSITIVE, HASH, INT_MAYBE
            return o;
    }
}

ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t o) {
    // Negation works from the truth value of the object, so no type has to implement it in its
    // slot.
    if (op == QL_UNARY_OP_NOT) {
        return ql_obj_new_bool(!ql_obj_is_true(o));
    }
    if (ql_obj_is_small_int(o)) {
        return small_int_unary_op(op, o);
    }
    if (op == QL_UNARY_OP_HASH) {
        // Strings use their stored hash, slot-less types their address.
        return ql_obj_hash(o);
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(op, o);
        if (result != QL_OBJ_VOID) {
            return result;
        }
    }
    // The type gave no answer. An object is then true by default, and the conversion operators
    // return QL_OBJ_VOID so that the caller can decide what to do; the others raise TypeError.
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return QL_CONST_TRUE;
        case QL_UNARY_OP_INT_MAYBE:
        case QL_UNARY_OP_FLOAT_MAYBE:
        case QL_UNARY_OP_COMPLEX_MAYBE:
            return QL_OBJ_VOID;
        default:
            ql_raise_TypeError_varg(QL_ERROR_TEXT("unsupported type for %q: '%s'"),
                                    (qstr)ql_unary_op_method_name[op], ql_obj_get_type_str(o));
    }
}

// These range tests rely on each group being contiguous in the enum, from OR to POWER.
static bool is_inplace(ql_binary_op_t op) {
    return op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER;
}
static bool is_plain(ql_binary_op_t op) {
    return op >= QL_BINARY_OP_OR && op <= QL_BINARY_OP_POWER;
}
static bool is_reflected(ql_binary_op_t op) {
    return op >= QL_BINARY_OP_REVERSE_OR && op <= QL_BINARY_OP_REVERSE_POWER;
}

// ---- binary: the general case --------------------------------------------------------------------

QL_NORETURN static void raise_unsupported(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Some operators may lie beyond the end of the table, so the index is checked before it is
    // used.
    qstr name = op < QL_ARRAY_SIZE(ql_binary_op_method_name) ? ql_binary_op_method_name[op] : (qstr)QL_QSTR_;
    ql_raise_TypeError_varg(QL_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), name,
                            (qstr)ql_obj_get_type(lhs)->name, (qstr)ql_obj_get_type(rhs)->name);
}

// The right side is an exception class or a tuple of them, as in an except clause. An empty tuple
// matches nothing.
static ql_obj_t exception_match(ql_obj_t lhs, ql_obj_t rhs) {
    if (ql_obj_is_exception_type(rhs)) {
        return ql_obj_new_bool(ql_obj_exception_match(lhs, (const ql_obj_type_t *)QL_OBJ_TO_PTR(rhs)));
    }
    if (!ql_obj_is_exact_type(rhs, &ql_type_tuple)) {
        raise_unsupported(QL_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
    }
    const ql_obj_tuple_t *types = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(rhs);
    // The whole tuple is checked before anything is matched, so a wrong entry raises TypeError
    // even when an earlier class would have matched.
    for (size_t i = 0; i < types->len; i++) {
        if (!ql_obj_is_exception_type(types->items[i])) {
            raise_unsupported(QL_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
        }
    }
    for (size_t i = 0; i < types->len; i++) {
        if (ql_obj_exception_match(lhs, (const ql_obj_type_t *)QL_OBJ_TO_PTR(types->items[i]))) {
            return QL_CONST_TRUE;
        }
    }
    return QL_CONST_FALSE;
}

// Stops at the first equal item. An iterator used as the container is therefore left just after
// the match, and an endless one without a match never returns.
static ql_obj_t contains_by_iteration(ql_obj_t container, ql_obj_t item) {
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(container, &iter_buf);
    for (ql_obj_t next; (next = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        if (ql_obj_equal(next, item)) {
            return QL_CONST_TRUE;
        }
    }
    return QL_CONST_FALSE;
}

ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    if (ql_obj_is_small_int(lhs) && ql_obj_is_small_int(rhs)) {
        ql_obj_t result =
            ql_small_int_binary_op_inline(op, ql_obj_small_int_value(lhs), ql_obj_small_int_value(rhs));
        // QL_OBJ_VOID means that the fast path did not handle this operator or these values, and
        // the general code below takes over.
        if (result != QL_OBJ_VOID) {
            return result;
        }
    }
    // These operators are settled here and never reach the in-place and reflected fallbacks below.
    switch (op) {
        case QL_BINARY_OP_EQUAL:
        case QL_BINARY_OP_NOT_EQUAL:
            return ql_obj_equal_not_equal(op, lhs, rhs);
        case QL_BINARY_OP_IS:
            // Identity compares the object words themselves, without asking either type.
            return ql_obj_new_bool(lhs == rhs);
        case QL_BINARY_OP_IS_NOT:
            return ql_obj_new_bool(lhs != rhs);
        case QL_BINARY_OP_NOT_IN:
            return ql_obj_new_bool(!ql_obj_is_true(ql_binary_op(QL_BINARY_OP_IN, lhs, rhs)));
        case QL_BINARY_OP_EXCEPTION_MATCH:
            return exception_match(lhs, rhs);
        default:
            break;
    }

    if (ql_obj_is_small_int(lhs)) {
        if (ql_obj_is_small_int(rhs)) {
            ql_obj_t result =
                ql_obj_int_small_binary_op(op, ql_obj_small_int_value(lhs), ql_obj_small_int_value(rhs));
            // Both operands are ints, so there is no other type left to ask and a missing result
            // is final.
            if (result == QL_OBJ_VOID) {
                raise_unsupported(op, lhs, rhs);
            }
            return result;
        }
        // The left operand is converted first, so 1 + 2.5 is computed as 1.0 + 2.5 by the float
        // code. Other right operands go on to the loop below, where their type can answer the
        // reflected operator.
        if (ql_obj_is_float(rhs) || ql_obj_is_exact_type(rhs, &ql_type_complex)) {
            ql_float_t value = (ql_float_t)ql_obj_small_int_value(lhs);
            ql_obj_t result = ql_obj_is_float(rhs) ? ql_obj_float_binary_op(op, value, rhs)
                                                   : ql_obj_complex_binary_op(op, value, 0, rhs);
            if (result == QL_OBJ_VOID) {
                raise_unsupported(op, lhs, rhs);
            }
            return result;
        }
    }

    // Membership is a question for the container, so the operands change places: 2 in d becomes
    // CONTAINS with d on the left and 2 on the right.
    if (op == QL_BINARY_OP_IN) {
        op = QL_BINARY_OP_CONTAINS;
        ql_obj_t container = rhs;
        rhs = lhs;
        lhs = container;
    }

    // In-place falls back to plain, plain to the reflected form on the
    // right operand; the rest is asked of the left operand only.
    for (;;) {
        const ql_obj_type_t *type = ql_obj_get_type(lhs);
        if (QL_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            // QL_OBJ_VOID from the slot means that the type doesn't support these operands, and
            // the next form is tried.
            if (result != QL_OBJ_VOID) {
                return result;
            }
        }
        if (is_inplace(op)) {
            // The 13 in-place operators come directly before the plain ones, so this step keeps
            // the same operation.
            op = (ql_binary_op_t)(op + 13);
        } else if (is_plain(op)) {
            // The distance is 15 here because divmod and contains stand between the plain and
            // reflected groups. For a += b the table positions go from 14 (__iadd__) to 27
            // (__add__) to 42 (__radd__), the last with b on the left.
            op = (ql_binary_op_t)(op + 15);
            ql_obj_t other = lhs;
            lhs = rhs;
            rhs = other;
        } else {
            // Reflected operators, comparisons, divmod and contains have no further form, so the
            // loop runs at most three times.
            break;
        }
    }
    // The operator and operand order are turned back so that the error names them as written: a
    // failed a + b reports __add__ with the type of a first.
    if (is_reflected(op)) {
        op = (ql_binary_op_t)(op - 15);
        ql_obj_t other = lhs;
        lhs = rhs;
        rhs = other;
    }

    // The container's type gave no answer, so its items are searched one by one. The container is
    // still on the left after the swap above.
    if (op == QL_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    raise_unsupported(op, lhs, rhs);
}
