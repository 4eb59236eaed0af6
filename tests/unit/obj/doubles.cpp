// Stand-ins for what later modules of the core provide (integers, floats,
// strings, tuples, the runtime's operator dispatch).  Each is
// weak, so the real definition takes over as soon as it is linked in; they
// implement just enough for the object model's tests.  Their messages go
// through "%s": only texts the firmware marks are in the message store.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "obj_fixture.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime_raise.h"

// Functions carry this mark on their definition. The type objects carry it on an extern
// declaration just before theirs, which also gives them external linkage: a const object at
// namespace scope in C++ is otherwise local to its file.
#define WEAK __attribute__((weak))

namespace obj_test {
// Grows with every write; nothing here empties it, so text from earlier output stays until a test
// clears it.
std::string console;
// Where nlr_jump_fail goes; null means that an uncaught raise aborts the process.
std::jmp_buf *jump_fail_target = nullptr;
} // namespace obj_test

// ---- the console and the run cycle ---------------------------------------------------------

WEAK void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    // Appends by length, so zero bytes survive, and line endings are kept as they come.
    obj_test::console.append(str, len);
}

WEAK void nlr_jump_fail(void *val) {
    (void)val;
    if (obj_test::jump_fail_target == nullptr) {
        std::abort();
    }
    // Lands in the setjmp that filled the buffer, which returns 1. The frame that called it must
    // still be active, and the raised value is dropped.
    std::longjmp(*obj_test::jump_fail_target, 1);
}

// ---- integers: big ints are records holding a 64-bit value ------------------------------------

extern const ql_obj_type_t ql_type_int WEAK;
static void int_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t) {
    // The temporary string lives until the end of this statement, long enough for ql_printf to
    // read its characters.
    ql_printf(print, "%s", std::to_string(obj_test::bigint_value(o)).c_str());
}
QL_DEFINE_CONST_OBJ_TYPE(ql_type_int, QL_QSTR_int, QL_TYPE_FLAG_JSON, print, int_print);

int64_t obj_test::bigint_value(ql_obj_t o) {
    // Must come first: a small int holds its value in the word itself and can't be followed as a
    // pointer. Anything else is taken to be a bigint_t, with no type check.
    if (ql_obj_is_small_int(o)) {
        return ql_obj_small_int_value(o);
    }
    return ((const obj_test::bigint_t *)QL_OBJ_TO_PTR(o))->value;
}

// Builds a record even for a value that a small int could hold; choosing between the two is up to
// ql_obj_new_int and its unsigned twin.
ql_obj_t obj_test::new_bigint(int64_t value) {
    bigint_t *o = m_new_obj(bigint_t);
    o->base.type = &ql_type_int;
    o->value = value;
    return QL_OBJ_FROM_PTR(o);
}

WEAK ql_obj_t ql_obj_new_int(ql_int_t value) {
    return ql_small_int_fits(value) ? ql_obj_new_small_int(value) : obj_test::new_bigint(value);
}
WEAK ql_obj_t ql_obj_new_int_from_uint(ql_uint_t value) {
    // The range is tested on the unsigned value, before the cast. With 32-bit words, 0x80000000
    // thus becomes a record holding 2147483648 and not a negative small int.
    return ql_small_int_fits_unsigned(value) ? ql_obj_new_small_int((ql_int_t)value) : obj_test::new_bigint(value);
}
WEAK ql_int_t ql_obj_int_get_checked(ql_obj_t o) {
    int64_t v = obj_test::bigint_value(o);
    // Both limits are still accepted: 2147483647 passes and 2147483648 raises OverflowError.
    if (v < INT32_MIN || v > INT32_MAX) {
        ql_raise_msg_str(&ql_type_OverflowError, "overflow converting long int to machine word");
    }
    return (ql_int_t)v;
}
WEAK ql_int_t ql_obj_int_get_truncated(ql_obj_t o) {
    // Keeps the low 32 bits instead of raising: 0x100000005 gives 5.
    return (ql_int_t)(uint32_t)obj_test::bigint_value(o);
}
WEAK int ql_obj_int_sign(ql_obj_t o) {
    int64_t v = obj_test::bigint_value(o);
    return v < 0 ? -1 : v > 0;
}
WEAK ql_float_t ql_obj_int_as_float(ql_obj_t o) {
    return (ql_float_t)obj_test::bigint_value(o);
}

// Digits with separators every 3 (base 10) or 4 digits, then the prefix
// and '-' in front.
WEAK char *ql_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ql_obj_t o, int base,
                                const char *prefix, char base_char, char comma) {
    int64_t v = obj_test::bigint_value(o);
    // Negates in unsigned arithmetic, because the lowest int64_t has no positive counterpart and
    // negating it as signed would overflow.
    uint64_t magnitude = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    std::string digits;
    int group = base == 10 ? 3 : 4;
    int count = 0;
    // Runs at least once, so zero gives "0" and not an empty string.
    do {
        // Digits are put in from the right, and a separator goes in just before the digit that
        // starts a new group. For 1234567 the commas come ahead of 4 and 1, giving 1,234,567; for
        // 123 the loop ends first, so no comma leads.
        if (comma && count > 0 && count % group == 0) {
            digits.insert(digits.begin(), comma);
        }
        unsigned d = (unsigned)(magnitude % (unsigned)base);
        // base_char stands for digit ten: with 'a', digit 11 becomes 'b'.
        digits.insert(digits.begin(), (char)(d < 10 ? '0' + d : base_char + d - 10));
        magnitude /= (unsigned)base;
        count++;
    } while (magnitude);
    std::string text = std::string(v < 0 ? "-" : "") + (prefix ? prefix : "") + digits;
    // The caller's buffer is used when the text and its zero byte fit. Otherwise buf and buf_size
    // are switched to a new heap buffer, so callers must go on with the returned pointer.
    if (text.size() + 1 > *buf_size) {
        *buf_size = text.size() + 1;
        *buf = m_new(char, *buf_size);
    }
    memcpy(*buf, text.c_str(), text.size() + 1);
    *fmt_size = text.size();
    return *buf;
}

// ---- floats and complex numbers -----------------------------------------------------------------

WEAK int ql_format_float(ql_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    // Builds a format such as "%.*f", with the precision passed as an argument.
    char spec[8] = {'%', '.', '*', fmt, 0};
    // signbit also catches -0.0, which a test for f < 0 would miss and so print with two signs.
    // With '+', fmt 'f' and prec 2, 1.5 becomes "+1.50".
    std::string text = (sign && !std::signbit(f)) ? std::string(1, sign) : std::string();
    char tmp[64];
    snprintf(tmp, sizeof(tmp), spec, prec < 0 ? 6 : prec, (double)f);
    text += tmp;
    snprintf(buf, buf_size, "%s", text.c_str());
    // The length actually stored, after any cut to buf_size, whereas snprintf returns the length
    // it would have needed.
    return (int)strlen(buf);
}

static ql_obj_t float_unary_op(ql_unary_op_t op, ql_obj_t o) {
    if (op == QL_UNARY_OP_BOOL) {
        return ql_obj_new_bool(ql_obj_float_get(o) != 0);
    }
    return QL_OBJ_VOID;
}
static ql_obj_t float_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    ql_float_t other;
    if (op != QL_BINARY_OP_EQUAL || !ql_obj_get_float_maybe(rhs, &other)) {
        return QL_OBJ_VOID;
    }
    // other is valid here because the conversion above succeeded. NaN compares unequal even to
    // itself, which is why the type is flagged irreflexive: identity alone mustn't count as
    // equality.
    return ql_obj_new_bool(ql_obj_float_get(lhs) == other);
}
extern const ql_obj_type_t ql_type_float WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_float, QL_QSTR_,
                         QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_OTHER_TYPES | QL_TYPE_FLAG_JSON, unary_op,
                         float_unary_op, binary_op, float_binary_op);

extern const ql_obj_type_t ql_type_complex WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_complex, QL_QSTR_, QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_OTHER_TYPES);
WEAK void ql_obj_complex_get(ql_obj_t o, ql_float_t *real, ql_float_t *imag) {
    const obj_test::complex_t *c = (const obj_test::complex_t *)QL_OBJ_TO_PTR(o);
    *real = c->real;
    *imag = c->imag;
}

// ---- strings and bytes ------------------------------------------------------------------------------

static const byte *str_data(ql_obj_t o, size_t *len) {
    // An interned string is a number in the object word, not a pointer to ql_obj_str_t, so it has
    // to be sorted out before the cast.
    if (ql_obj_is_qstr(o)) {
        return qstr_data(ql_obj_qstr_value(o), len);
    }
    const ql_obj_str_t *s = (const ql_obj_str_t *)QL_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

WEAK bool ql_obj_str_equal(ql_obj_t a, ql_obj_t b) {
    size_t la, lb;
    const byte *da = str_data(a, &la);
    const byte *db = str_data(b, &lb);
    // Comparing lengths first keeps memcmp within both buffers.
    return la == lb && memcmp(da, db, la) == 0;
}

static void str_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    size_t len;
    const char *data = (const char *)str_data(o, &len);
    const char *quote = kind == PRINT_STR ? "" : "'";
    const char *b = ql_obj_get_type(o) == &ql_type_bytes && kind != PRINT_STR ? "b" : "";
    // The length bounds the output, so no terminator is needed. A repr of bad gives 'bad', with a
    // b in front for bytes; the contents aren't escaped.
    ql_printf(print, "%s%s%.*s%s", b, quote, (int)len, data, quote);
}
static ql_obj_t str_unary_op(ql_unary_op_t op, ql_obj_t o) {
    size_t len;
    const byte *data = str_data(o, &len);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(len != 0);
        case QL_UNARY_OP_LEN:
            return ql_obj_new_small_int((ql_int_t)len);
        case QL_UNARY_OP_HASH:
            // Hashes the contents just as new_str does, so an interned string and a heap string
            // with the same text agree, as equal dict keys must.
            return ql_obj_new_small_int(qstr_compute_hash(data, len));
        default:
            return QL_OBJ_VOID;
    }
}
static ql_obj_t str_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // The types must match, so a str never equals a bytes object with the same contents.
    if (op == QL_BINARY_OP_EQUAL && ql_obj_get_type(lhs) == ql_obj_get_type(rhs)) {
        return ql_obj_new_bool(ql_obj_str_equal(lhs, rhs));
    }
    return QL_OBJ_VOID;
}
extern const ql_obj_type_t ql_type_str WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_str, QL_QSTR_str, QL_TYPE_FLAG_JSON, print, str_print, unary_op, str_unary_op,
                         binary_op, str_binary_op);
extern const ql_obj_type_t ql_type_bytes WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytes, QL_QSTR_bytes, QL_TYPE_FLAG_NONE, print, str_print, unary_op, str_unary_op,
                         binary_op, str_binary_op);

ql_obj_t obj_test::new_str(const ql_obj_type_t *type, const char *text) {
    ql_obj_str_t *s = m_new_obj(ql_obj_str_t);
    s->base.type = type;
    s->len = strlen(text);
    // One byte more than len: the terminator is copied too but not counted.
    char *data = m_new(char, s->len + 1);
    memcpy(data, text, s->len + 1);
    s->data = (const byte *)data;
    s->hash = qstr_compute_hash(s->data, s->len);
    return QL_OBJ_FROM_PTR(s);
}

std::string obj_test::str_text(ql_obj_t o) {
    size_t len;
    const byte *data = str_data(o, &len);
    return std::string((const char *)data, len);
}

// ---- tuples, lists, iterators, types ------------------------------------------------------------

WEAK ql_obj_t ql_obj_tuple_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;
    return o;
}
static void tuple_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t) {
    const ql_obj_tuple_t *t = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(o);
    ql_print_str(print, "(");
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0) {
            ql_print_str(print, ", ");
        }
        // Items print as repr even when the tuple itself is printed as str, hence (1, 'bad') in
        // the exception tests.
        ql_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    // A single item needs the trailing comma to read as a tuple; the exception repr
    // ValueError('bad',) gets its comma here.
    ql_print_str(print, t->len == 1 ? ",)" : ")");
}
extern const ql_obj_type_t ql_type_tuple WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_tuple, QL_QSTR_tuple, QL_TYPE_FLAG_JSON, print, tuple_print, iter,
                         ql_obj_tuple_getiter);
extern const ql_obj_tuple_t ql_const_empty_tuple_obj WEAK;
const ql_obj_tuple_t ql_const_empty_tuple_obj = {{&ql_type_tuple}, 0};

extern const ql_obj_type_t ql_type_list WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_list, QL_QSTR_list, QL_TYPE_FLAG_JSON);

static ql_obj_t polymorph_iternext(ql_obj_t self) {
    // Reads the object as an array of pointers: entry 0 is the type and entry 1 the function to
    // call. An iterator of this type must therefore keep its next function directly after its
    // base.
    return ((ql_iternext_fun_t *)QL_OBJ_TO_PTR(self))[1](self);
}
extern const ql_obj_type_t ql_type_polymorph_iter WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_, QL_TYPE_FLAG_ITER_NEXT, iternext,
                         polymorph_iternext);

static void type_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t) {
    // The cast gives the variadic call the argument type that %q reads.
    ql_printf(print, "<class '%q'>", (qstr)((const ql_obj_type_t *)QL_OBJ_TO_PTR(o))->name);
}
extern const ql_obj_type_t ql_type_type WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_type, QL_QSTR_type, QL_TYPE_FLAG_NONE, print, type_print);

// ---- the runtime -------------------------------------------------------------------------------

// Small-int arithmetic only: what bool passes on.
WEAK ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t o) {
    // Read before op is looked at, so the operand has to be a small int whatever the operation.
    ql_int_t v = ql_obj_small_int_value(o);
    switch (op) {
        case QL_UNARY_OP_NEGATIVE:
            return ql_obj_new_small_int(-v);
        case QL_UNARY_OP_INVERT:
            return ql_obj_new_small_int(~v);
        case QL_UNARY_OP_HASH:
        case QL_UNARY_OP_INT_MAYBE:
        case QL_UNARY_OP_POSITIVE:
            return o;
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(v != 0);
        default:
            return QL_OBJ_VOID;
    }
}
WEAK ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Comes before the operands are read as ints, since equality is asked of objects of other
    // types too.
    if (op == QL_BINARY_OP_EQUAL) {
        return ql_obj_equal_not_equal(op, lhs, rhs);
    }
    ql_int_t a = ql_obj_small_int_value(lhs);
    ql_int_t b = ql_obj_get_int(rhs);
    if (op == QL_BINARY_OP_ADD) {
        return ql_obj_new_small_int(a + b);
    }
    return QL_OBJ_VOID;
}

WEAK bool ql_obj_instance_is_callable(ql_obj_t o) {
    (void)o;
    return false;
}
WEAK ql_obj_t ql_obj_instance_get_native(ql_obj_t o, const ql_obj_type_t *native_type) {
    (void)native_type;
    return o;
}

WEAK const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t len) {
    (void)buf;
    (void)len;
    // A null result makes exception printing fall back to the bare number: 2 prints as [Errno 2]
    // ENOENT, while 99 stays 99. The text is a literal, so buf isn't needed.
    return ql_obj_small_int_value(errno_val) == 2 ? "ENOENT" : nullptr;
}
