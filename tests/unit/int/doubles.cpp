// Weak stand-ins for what the integer code uses from modules that have not
// landed yet (floats, tuples, strings, the runtime's dispatch, tracebacks).
// They record their calls for the tests and do no more than the tests
// need; the real definitions take over when linked in.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "int_fixture.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime_raise.h"

#define WEAK __attribute__((weak))

using int_test::seen;

// ---- other types -------------------------------------------------------------------------------

WEAK ql_obj_t ql_obj_float_binary_op(ql_binary_op_t op, ql_float_t lhs_val, ql_obj_t rhs) {
    seen = {op, QL_OBJ_VOID, rhs, lhs_val, seen.calls + 1, 0, 0};
    return QL_CONST_ELLIPSIS;
}
WEAK ql_obj_t ql_obj_complex_binary_op(ql_binary_op_t op, ql_float_t lhs_real, ql_float_t lhs_imag, ql_obj_t rhs) {
    (void)lhs_imag;
    seen = {op, QL_OBJ_VOID, rhs, lhs_real, seen.calls + 1, 0, 0};
    return QL_CONST_ELLIPSIS;
}

extern const ql_obj_type_t ql_type_tuple WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_tuple, QL_QSTR_tuple, QL_TYPE_FLAG_NONE);
extern const ql_obj_tuple_t ql_const_empty_tuple_obj WEAK;
const ql_obj_tuple_t ql_const_empty_tuple_obj = {{&ql_type_tuple}, 0};
WEAK ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    ql_obj_tuple_t *t = (ql_obj_tuple_t *)m_malloc(sizeof(ql_obj_tuple_t) + n * sizeof(ql_obj_t));
    t->base.type = &ql_type_tuple;
    t->len = n;
    memcpy(t->items, items, n * sizeof(ql_obj_t));
    return QL_OBJ_FROM_PTR(t);
}

// Exception messages are str records or qstrs; printing shows the text.
static void str_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    (void)kind;
    if (ql_obj_is_qstr(o)) {
        ql_print_str(print, qstr_str(ql_obj_qstr_value(o)));
        return;
    }
    const ql_obj_str_t *s = (const ql_obj_str_t *)QL_OBJ_TO_PTR(o);
    ql_print_strn(print, (const char *)s->data, s->len, 0, 0, 0);
}
extern const ql_obj_type_t ql_type_str WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_str, QL_QSTR_str, QL_TYPE_FLAG_NONE, print, str_print);
extern const ql_obj_type_t ql_type_bytes WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytes, QL_QSTR_bytes, QL_TYPE_FLAG_NONE);
extern const ql_obj_type_t ql_type_list WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_list, QL_QSTR_list, QL_TYPE_FLAG_NONE);
extern const ql_obj_type_t ql_type_float WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_float, QL_QSTR_, QL_TYPE_FLAG_NONE);
extern const ql_obj_type_t ql_type_complex WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_complex, QL_QSTR_, QL_TYPE_FLAG_NONE);
extern const ql_obj_type_t ql_type_type WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_type, QL_QSTR_type, QL_TYPE_FLAG_NONE);

// ---- the runtime and tracebacks -------------------------------------------------------------------

WEAK ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    seen = {op, lhs, rhs, 0, seen.calls + 1, 0, 0};
    return QL_CONST_ELLIPSIS;
}

WEAK ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t o) {
    return ql_obj_int_unary_op(op, o);
}

WEAK void ql_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    if (n_kw > 0 || n_args > ((sig >> 1) & 0xFFFF)) {
        ql_raise_msg_str(&ql_type_TypeError, "wrong number of arguments");
    }
}

WEAK void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block) {
    (void)exc;
    (void)block;
    seen.file = file;
    seen.line = line;
    seen.calls++;
}

// ---- the rest of the object model's dependencies ----------------------------------------------

WEAK void gc_collect() {}
WEAK void nlr_jump_fail(void *val) {
    (void)val;
    std::abort();
}
WEAK bool ql_obj_instance_is_callable(ql_obj_t o) {
    (void)o;
    return false;
}
WEAK ql_obj_t ql_obj_instance_get_native(ql_obj_t o, const ql_obj_type_t *native_type) {
    (void)native_type;
    return o;
}
WEAK bool ql_obj_str_equal(ql_obj_t a, ql_obj_t b) {
    return a == b;
}
extern const ql_obj_type_t ql_type_polymorph_iter WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_, QL_TYPE_FLAG_NONE);
WEAK void ql_obj_complex_get(ql_obj_t o, ql_float_t *real, ql_float_t *imag) {
    (void)o;
    *real = *imag = 0;
}
WEAK ql_obj_t ql_obj_tuple_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;
    return o;
}
WEAK const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t len) {
    (void)errno_val;
    (void)buf;
    (void)len;
    return nullptr;
}
WEAK int ql_format_float(ql_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    (void)fmt;
    (void)prec;
    (void)sign;
    return snprintf(buf, buf_size, "%g", (double)f);
}
