// The generic operations every module uses to ask an object about itself.
#include "py/obj.h"

#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime_raise.h"
#include "py/state.h"
#include "supervisor/shared/background_callback.h"

// Indexed by bits 4-3 of the word. Bit 4 of a qstr is the lowest bit of its id, so str fills both
// entry 0 and entry 2. None is 0x0E and gives 1; False (0x1E) and True (0x3E) both give 3.
const ql_obj_type_t *const ql_obj_immediate_types[4] = {&ql_type_str, &ql_type_NoneType, &ql_type_str,
                                                          &ql_type_bool};

const char *ql_obj_get_type_str(ql_obj_t o) {
    return qstr_str(ql_obj_get_type(o)->name);
}

bool ql_obj_is_true_object(ql_obj_t o) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_BOOL, o);
        // A slot that declines the truth test leaves the answer to the length below. One that
        // answers must return the True word itself, since any other object counts as false.
        if (result != QL_OBJ_VOID) {
            return result == QL_CONST_TRUE;
        }
    }
    ql_obj_t len = ql_obj_len_maybe(o);
    // An object with neither a truth value nor a length is true.
    return len == QL_OBJ_VOID || len != ql_obj_new_small_int(0);
}

bool ql_obj_is_callable(ql_obj_t o) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // Every instance of a Python class has the instance-call slot; it
    // answers only when the class defines __call__.
    if (type->flags & QL_TYPE_FLAG_USER_CLASS) {
        return ql_obj_instance_is_callable(o);
    }
    return true;
}

// Answers == or != with whatever object the type's slot returns, which need not be a bool. The two
// locals hold the final answer for each outcome, so the paths below need not look at op again: for
// !=, equal is False and unequal is True.
ql_obj_t ql_obj_equal_not_equal(ql_binary_op_t op, ql_obj_t a, ql_obj_t b) {
    ql_obj_t equal = op == QL_BINARY_OP_EQUAL ? QL_CONST_TRUE : QL_CONST_FALSE;
    ql_obj_t unequal = op == QL_BINARY_OP_EQUAL ? QL_CONST_FALSE : QL_CONST_TRUE;

    // The same word means equal, except for types flagged as possibly unequal to themselves, which
    // must be asked. Small ints skip the type lookup.
    if (a == b && (ql_obj_is_small_int(a) || !(ql_obj_get_type(a)->flags & QL_TYPE_FLAG_EQ_IRREFLEXIVE))) {
        return equal;
    }
    int first_pass = 0;
    if (ql_obj_is_str(a)) {
        if (ql_obj_is_str(b)) {
            return ql_obj_str_equal(a, b) ? equal : unequal;
        }
        first_pass = 1; // only b's type is asked
    } else if (ql_obj_is_small_int(a)) {
        // Each small value has just one word and identical words were dealt with above, so two
        // small ints that get here differ.
        if (ql_obj_is_small_int(b)) {
            return unequal;
        }
        first_pass = 1;
    }

    // Pass 0 asks a's type about (a, b); pass 1 asks b's type with the operands swapped. The first
    // answer other than QL_OBJ_VOID wins.
    for (int pass = first_pass; pass < 2; pass++) {
        ql_obj_t x = pass == 0 ? a : b;
        ql_obj_t y = pass == 0 ? b : a;
        const ql_obj_type_t *type = ql_obj_get_type(x);
        // A slot is offered an operand of another type only when its type's flags say it can take
        // one; otherwise the pass is skipped.
        if (!QL_OBJ_TYPE_HAS_SLOT(type, binary_op) ||
            !((type->flags & QL_TYPE_FLAG_EQ_OTHER_TYPES) || ql_obj_get_type(y) == type)) {
            continue;
        }
        ql_binary_op_fun_t binary_op = QL_OBJ_TYPE_GET_SLOT(type, binary_op);
        // A type with its own != is asked for that first. If it declines, or has none, != is
        // derived from == below.
        if (op == QL_BINARY_OP_NOT_EQUAL && (type->flags & QL_TYPE_FLAG_EQ_OWN_NEQ)) {
            ql_obj_t result = binary_op(QL_BINARY_OP_NOT_EQUAL, x, y);
            if (result != QL_OBJ_VOID) {
                return result;
            }
        }
        ql_obj_t result = binary_op(QL_BINARY_OP_EQUAL, x, y);
        if (result != QL_OBJ_VOID) {
            if (op == QL_BINARY_OP_EQUAL) {
                return result;
            }
            // Reached for != only, where the answer is inverted: a slot that reports the two as
            // equal makes this return False.
            return ql_obj_is_true(result) ? equal : unequal;
        }
    }
    // Neither type answered, so identity decides. Identical operands can still get here when their
    // type is flagged irreflexive and its slot declined.
    return a == b ? equal : unequal;
}

bool ql_obj_equal(ql_obj_t a, ql_obj_t b) {
    // The comparison may yield any object, hence the truth test on the result.
    return ql_obj_is_true(ql_obj_equal_not_equal(QL_BINARY_OP_EQUAL, a, b));
}

ql_obj_t ql_obj_len_maybe(ql_obj_t o) {
    // The length of bytes is read straight from the record; other types are asked through their
    // slot, and QL_OBJ_VOID means there is no length.
    if (ql_obj_is_exact_type(o, &ql_type_bytes)) {
        return ql_obj_new_small_int((ql_int_t)((const ql_obj_str_t *)QL_OBJ_TO_PTR(o))->len);
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return QL_OBJ_VOID;
    }
    return QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_LEN, o);
}

ql_obj_t ql_obj_len(ql_obj_t o) {
    ql_obj_t len = ql_obj_len_maybe(o);
    if (len == QL_OBJ_VOID) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("object of type '%s' has no len()"), ql_obj_get_type_str(o));
    }
    return len;
}

ql_obj_t ql_obj_hash(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        return o;
    }
    // Must come before the type test below: a qstr also has type str, but its word is no pointer
    // to a string record.
    if (ql_obj_is_qstr(o)) {
        return ql_obj_new_small_int(qstr_hash(ql_obj_qstr_value(o)));
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (type == &ql_type_str || type == &ql_type_bytes) {
        // Made when the string is; 0 when it was not.
        const ql_obj_str_t *str = (const ql_obj_str_t *)QL_OBJ_TO_PTR(o);
        // A hash computed here is not stored back, so a string whose field is 0 is hashed again on
        // each call. Making a small int drops the top bit of the hash.
        return ql_obj_new_small_int((ql_int_t)(str->hash != 0 ? str->hash : qstr_compute_hash(str->data, str->len)));
    }
    // The shift loses bit 31 of the word, which a hash can bear, unlike an id. For example, the
    // object at 0x20001000 gets the word 0x40002001, the small int 0x20001000.
    if (!QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // Identity: the word itself, as a small int.
        return (o << 1) | 1;
    }
    ql_obj_t hash = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_HASH, o);
    // The type has the slot but declines to hash, which makes the object unhashable; there is no
    // fallback to identity here.
    if (hash == QL_OBJ_VOID) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("unsupported type for %q: '%s'"), (qstr)QL_QSTR___hash__,
                                ql_obj_get_type_str(o));
    }
    return hash;
}

// The word itself as a non-negative integer: unique among live objects.
// Addresses from 2^30 up do not fit a small int.
ql_obj_t ql_obj_id(ql_obj_t o) {
    if (ql_small_int_fits_unsigned(o)) {
        return ql_obj_new_small_int((ql_int_t)o);
    }
    return ql_obj_new_int_from_uint(o);
}

// One entry point for three operations, chosen by value: QL_OBJ_VOID deletes, QL_OBJ_SIGNAL loads
// and any other word is stored. The slot receives the same value and tells them apart in the same
// way.
ql_obj_t ql_obj_subscr(ql_obj_t o, ql_obj_t index, ql_obj_t value) {
    ql_obj_t fast;
    if (ql_obj_seq_subscr_fast(o, index, value, &fast)) {
        return fast;
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (QL_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, subscr)(o, index, value);
        if (result != QL_OBJ_VOID) {
            return result;
        }
    }
    // A type without the slot and a slot that declined end up here alike; value only selects the
    // message.
    if (value == QL_OBJ_VOID) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%s' object doesn't support item deletion"), ql_obj_get_type_str(o));
    } else if (value == QL_OBJ_SIGNAL) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%s' object isn't subscriptable"), ql_obj_get_type_str(o));
    } else {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%s' object doesn't support item assignment"), ql_obj_get_type_str(o));
    }
}

// ---- iteration through the subscript slot --------------------------------------------

// A polymorphic iterator: its first data word is the iternext function.
struct ql_obj_subscript_iter_t {
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
    ql_obj_t obj;
    // Index of the next item to load.
    size_t cur;
};
// On the 32-bit target both records are four words, so the iterator exactly fills the caller's
// buffer. One more field would write past its end.
static_assert(sizeof(ql_obj_subscript_iter_t) <= sizeof(ql_obj_iter_buf_t));

// Both slots are called without a test, and the length is taken to be a small int, so this
// iterator suits only types that have unary_op and subscr and report such a length.
static ql_obj_t subscript_iternext(ql_obj_t self) {
    ql_obj_subscript_iter_t *iter = (ql_obj_subscript_iter_t *)QL_OBJ_TO_PTR(self);
    // The length is asked afresh at each step: the object may change.
    const ql_obj_type_t *type = ql_obj_get_type(iter->obj);
    ql_obj_t len = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_LEN, iter->obj);
    if ((ql_int_t)iter->cur >= ql_obj_small_int_value(len)) {
        return QL_OBJ_EXHAUSTED;
    }
    // QL_OBJ_VOID and QL_OBJ_EXHAUSTED are the same word, so a slot that declines the load ends
    // the iteration for the caller.
    ql_obj_t item = QL_OBJ_TYPE_GET_SLOT(type, subscr)(iter->obj, ql_obj_new_small_int((ql_int_t)iter->cur), QL_OBJ_SIGNAL);
    // Advanced only after the load has returned: if the load raises, the next step tries the same
    // index again.
    iter->cur++;
    return item;
}

ql_obj_t ql_obj_generic_subscript_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf) {
    // Built in the caller's buffer when there is one, and then valid only as long as that buffer;
    // otherwise on the heap.
    ql_obj_subscript_iter_t *iter =
        iter_buf != nullptr ? (ql_obj_subscript_iter_t *)iter_buf : m_new_obj(ql_obj_subscript_iter_t);
    iter->base.type = &ql_type_polymorph_iter;
    iter->iternext = subscript_iternext;
    iter->obj = o;
    iter->cur = 0;
    return QL_OBJ_FROM_PTR(iter);
}

// ---- numbers ---------------------------------------------------------------------------

bool ql_obj_get_int_maybe(ql_obj_t o, ql_int_t *value) {
    // The bools are immediates, not small ints, so they need tests of their own. A false result
    // means that o is no integer; a big integer too large for a machine word raises OverflowError
    // instead.
    if (o == QL_CONST_FALSE) {
        *value = 0;
    } else if (o == QL_CONST_TRUE) {
        *value = 1;
    } else if (ql_obj_is_small_int(o)) {
        *value = ql_obj_small_int_value(o);
    } else if (ql_obj_is_exact_type(o, &ql_type_int)) {
        *value = ql_obj_int_get_checked(o);
    } else {
        const ql_obj_type_t *type = ql_obj_get_type(o);
        if (!QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        ql_obj_t converted = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_INT_MAYBE, o);
        if (converted == QL_OBJ_VOID) {
            return false;
        }
        // The conversion must itself yield an integer object. Even a bool is refused here, as it
        // is neither a small int nor an exact int record.
        if (ql_obj_is_small_int(converted)) {
            *value = ql_obj_small_int_value(converted);
        } else if (ql_obj_is_exact_type(converted, &ql_type_int)) {
            *value = ql_obj_int_get_checked(converted);
        } else {
            return false;
        }
    }
    return true;
}

ql_int_t ql_obj_get_int(ql_obj_t o) {
    ql_int_t value;
    if (!ql_obj_get_int_maybe(o, &value)) {
        ql_raise_TypeError_int_conversion(o);
    }
    return value;
}

ql_int_t ql_obj_get_int_truncated(ql_obj_t o) {
    // Only a big integer passed in directly is cut to its low bits. Everything else takes the
    // checked path, including an object whose conversion yields a big integer, which can still
    // overflow.
    if (ql_obj_is_exact_type(o, &ql_type_int)) {
        return ql_obj_int_get_truncated(o);
    }
    return ql_obj_get_int(o);
}

// A real number (bool, int, float) as a float; false for anything else.
static bool get_real_maybe(ql_obj_t o, ql_float_t *value) {
    // Unlike the callers below, this asks no slot and leaves *value alone on failure. A
    // single-precision float has 24 significant bits, so large integers are rounded: 16777217
    // becomes 16777216.
    if (o == QL_CONST_FALSE) {
        *value = 0;
    } else if (o == QL_CONST_TRUE) {
        *value = 1;
    } else if (ql_obj_is_small_int(o)) {
        *value = (ql_float_t)ql_obj_small_int_value(o);
    } else if (ql_obj_is_float(o)) {
        *value = ql_obj_float_get(o);
    } else if (ql_obj_is_exact_type(o, &ql_type_int)) {
        *value = ql_obj_int_as_float(o);
    } else {
        return false;
    }
    return true;
}

bool ql_obj_get_float_maybe(ql_obj_t o, ql_float_t *value) {
    if (get_real_maybe(o, value)) {
        return true;
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return false;
    }
    ql_obj_t converted = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_FLOAT_MAYBE, o);
    // This test also catches a slot that declined, because the word 0 does not have the float tag.
    if (!ql_obj_is_float(converted)) {
        return false;
    }
    *value = ql_obj_float_get(converted);
    return true;
}

ql_float_t ql_obj_get_float(ql_obj_t o) {
    ql_float_t value;
    if (!ql_obj_get_float_maybe(o, &value)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("can't convert %s to float"), ql_obj_get_type_str(o));
    }
    return value;
}

bool ql_obj_get_complex_maybe(ql_obj_t o, ql_float_t *real, ql_float_t *imag) {
    // A real number has no imaginary part. An object that offers only a float conversion does not
    // pass here; it has to answer the complex request below.
    if (get_real_maybe(o, real)) {
        *imag = 0;
        return true;
    }
    if (!ql_obj_is_exact_type(o, &ql_type_complex)) {
        const ql_obj_type_t *type = ql_obj_get_type(o);
        if (!QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        o = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_COMPLEX_MAYBE, o);
        // QL_OBJ_VOID must be tested first: its low bits look like a pointer's, so the type test
        // would read through address 0.
        if (o == QL_OBJ_VOID || !ql_obj_is_exact_type(o, &ql_type_complex)) {
            return false;
        }
    }
    ql_obj_complex_get(o, real, imag);
    return true;
}

void ql_obj_get_complex(ql_obj_t o, ql_float_t *real, ql_float_t *imag) {
    if (!ql_obj_get_complex_maybe(o, real, imag)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("can't convert %s to complex"), ql_obj_get_type_str(o));
    }
}

// C++ division truncates toward zero, so when the signs differ the numerator is first moved away
// from zero by one less than the divisor's size. For 7 and -2 it becomes 8, giving -4; for -7 and
// 2 it becomes -8, giving -4. denom must not be 0, and with both operands in the small-int range
// the sum cannot overflow.
ql_int_t ql_small_int_floor_divide(ql_int_t num, ql_int_t denom) {
    if (num >= 0) {
        if (denom < 0) {
            num += -denom - 1;
        }
    } else if (denom >= 0) {
        num += -denom + 1;
    }
    return num / denom;
}

ql_int_t ql_small_int_modulo(ql_int_t dividend, ql_int_t divisor) {
    dividend %= divisor;
    // The C++ remainder has the dividend's sign; adding the divisor once gives it the divisor's.
    // -7 and 3 leave -1, which becomes 2; 7 and -3 leave 1, which becomes -2. A remainder of 0
    // stays.
    if ((dividend < 0 && divisor > 0) || (dividend > 0 && divisor < 0)) {
        dividend += divisor;
    }
    return dividend;
}

// ---- sequences and buffers -------------------------------------------------------------

void ql_obj_get_array(ql_obj_t o, size_t *len, ql_obj_t **items) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    // Tuple-like types are recognised by their shared getiter, so they need not be ql_type_tuple
    // itself. The flags are tested first because the slot holds a getiter only when both iteration
    // bits are clear. In either branch *items points into the object, not to a copy.
    if (QL_OBJ_TYPE_HAS_SLOT(type, iter) && (type->flags & QL_TYPE_FLAG_ITER_MASK) == 0 &&
        QL_OBJ_TYPE_GET_SLOT(type, iter) == ql_obj_tuple_getiter) {
        ql_obj_tuple_t *tuple = (ql_obj_tuple_t *)QL_OBJ_TO_PTR(o);
        *len = tuple->len;
        *items = tuple->items;
    } else if (ql_obj_is_exact_type(o, &ql_type_list)) {
        ql_obj_list_t *list = (ql_obj_list_t *)QL_OBJ_TO_PTR(o);
        *len = list->len;
        *items = list->items;
    } else {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("object '%s' isn't a tuple or list"), ql_obj_get_type_str(o));
    }
}

void ql_obj_get_array_fixed_n(ql_obj_t o, size_t n, ql_obj_t **items) {
    size_t len;
    ql_obj_get_array(o, &len, items);
    if (len != n) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("requested length %d but object has length %d"), (ql_int_t)n,
                                 (ql_int_t)len);
    }
}

// Turns a Python index into an offset. With is_slice the result lies in 0 to len, otherwise in 0
// to len - 1. type serves only to name the container in the error.
size_t ql_get_index(const ql_obj_type_t *type, size_t len, ql_obj_t index, bool is_slice) {
    ql_int_t i;
    if (ql_obj_is_small_int(index)) {
        i = ql_obj_small_int_value(index);
    } else if (!ql_obj_get_int_maybe(index, &i)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                ql_obj_get_type_str(index));
    }
    // Negative indices count from the end: with len 5, -1 becomes 4 and -7 becomes -2, which is
    // still out of range.
    if (i < 0) {
        i += (ql_int_t)len;
    }
    // Slice bounds are clamped instead of refused: with len 5, 7 gives 5 and -7 gives 0. The sign
    // is tested before the cast to size_t, which would turn a negative index into a huge one.
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if ((size_t)i > len) {
            i = (ql_int_t)len;
        }
    } else if (i < 0 || (size_t)i >= len) {
        ql_raise_IndexError_varg(QL_ERROR_TEXT("%q out of range"), (qstr)QL_QSTR_index);
    }
    return (size_t)i;
}

bool ql_get_buffer(ql_obj_t o, ql_buffer_info_t *info, ql_uint_t flags) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    // The slot sees only the read and write bits, as the raise flag is handled here. It returns 0
    // on success.
    if (QL_OBJ_TYPE_HAS_SLOT(type, buffer) && QL_OBJ_TYPE_GET_SLOT(type, buffer)(o, info, flags & QL_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & QL_BUFFER_RAISE_IF_UNSUPPORTED) {
        ql_raise_TypeError(QL_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void ql_get_buffer_raise(ql_obj_t o, ql_buffer_info_t *info, ql_uint_t flags) {
    // The result can be ignored: with this flag the call either fills info or raises.
    ql_get_buffer(o, info, flags | QL_BUFFER_RAISE_IF_UNSUPPORTED);
}

// ---- printing -------------------------------------------------------------------------

void ql_obj_print_helper(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    // Checked on each entry, since a print slot that prints nested objects through this function
    // uses more C stack at every level.
    ql_cstack_check();
    // Long prints keep USB and the displays serviced.
    background_callback_run_all();
    // Tested after the callbacks, so that a keyboard interrupt they make pending is noticed at
    // once. The object is then skipped and the exception stays pending; other pending exceptions
    // do not stop the output.
    if (QL_STATE_THREAD(ql_pending_exception) == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception))) {
        return;
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    // Only types flagged for JSON may be printed as JSON. The check comes before any output for
    // this object, including the default form below.
    if (kind == PRINT_JSON && !(type->flags & QL_TYPE_FLAG_JSON)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("can't convert %q to %q"), (qstr)type->name, (qstr)QL_QSTR_json);
    }
    if (QL_OBJ_TYPE_HAS_SLOT(type, print)) {
        QL_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        // Default for types without a print slot: just the type's name in angle brackets.
        ql_printf(print, "<%q>", (qstr)type->name);
    }
}

void ql_obj_print(ql_obj_t o, ql_print_kind_t kind) {
    ql_obj_print_helper(&ql_sys_stdout_print, o, kind);
}
