// Weak stand-ins for what other modules of the core provide (types,
// tuples, the runtime's dispatch, the integer parser's raise helper); the
// real definitions replace them once linked in.  Only what the float tests
// reach is implemented.
#include <cstdlib>
#include <cstring>

#include "py/print.h"
#include "py/runtime.h"
#include "py/objexcept.h"
#include "py/parsenum_float.h"
#include "py/print.h"
#include "py/runtime_raise.h"

#define WEAK __attribute__((weak))

WEAK void gc_collect() {}
WEAK void nlr_jump_fail(void *val) {
    (void)val;
    std::abort();
}
WEAK void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    (void)str;
    (void)len;
}
WEAK void ql_parse_num_raise(ql_obj_t exc, ql_lexer_t *lex) {
    (void)lex;
    ql_raise_obj(exc);
}
WEAK void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block) {
    (void)exc;
    (void)file;
    (void)line;
    (void)block;
}
WEAK const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t len) {
    (void)errno_val;
    (void)buf;
    (void)len;
    return nullptr;
}
WEAK ql_obj_t ql_obj_instance_get_native(ql_obj_t o, const ql_obj_type_t *native_type) {
    (void)native_type;
    return o;
}
WEAK bool ql_obj_instance_is_callable(ql_obj_t o) {
    (void)o;
    return false;
}
WEAK void ql_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    if (n_kw > 0 || n_args > ((sig >> 1) & 0xFFFF) || n_args < (sig >> 17)) {
        ql_raise_msg_str(&ql_type_TypeError, "wrong number of arguments");
    }
}

// Operators go straight to the operand's type.
WEAK ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t o) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    return QL_OBJ_TYPE_HAS_SLOT(type, unary_op) ? QL_OBJ_TYPE_GET_SLOT(type, unary_op)(op, o) : QL_OBJ_VOID;
}
WEAK ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    const ql_obj_type_t *type = ql_obj_get_type(lhs);
    return QL_OBJ_TYPE_HAS_SLOT(type, binary_op) ? QL_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs) : QL_OBJ_VOID;
}

// Strings: equality of the bytes.
WEAK bool ql_obj_str_equal(ql_obj_t a, ql_obj_t b) {
    size_t la, lb;
    const byte *da = ql_obj_is_qstr(a) ? qstr_data(ql_obj_qstr_value(a), &la)
                                       : (la = ((const ql_obj_str_t *)QL_OBJ_TO_PTR(a))->len,
                                          ((const ql_obj_str_t *)QL_OBJ_TO_PTR(a))->data);
    const byte *db = ql_obj_is_qstr(b) ? qstr_data(ql_obj_qstr_value(b), &lb)
                                       : (lb = ((const ql_obj_str_t *)QL_OBJ_TO_PTR(b))->len,
                                          ((const ql_obj_str_t *)QL_OBJ_TO_PTR(b))->data);
    return la == lb && memcmp(da, db, la) == 0;
}

// Tuples: a record with the items after it.
WEAK ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    ql_obj_tuple_t *t = (ql_obj_tuple_t *)m_malloc(sizeof(ql_obj_tuple_t) + n * sizeof(ql_obj_t));
    t->base.type = &ql_type_tuple;
    t->len = n;
    if (n > 0) {
        memcpy(t->items, items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(t);
}
WEAK ql_obj_t ql_obj_tuple_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;
    return o;
}

extern const ql_obj_type_t ql_type_type WEAK;
extern const ql_obj_type_t ql_type_str WEAK;
extern const ql_obj_type_t ql_type_bytes WEAK;
extern const ql_obj_type_t ql_type_tuple WEAK;
extern const ql_obj_type_t ql_type_list WEAK;
extern const ql_obj_type_t ql_type_int WEAK;
extern const ql_obj_type_t ql_type_polymorph_iter WEAK;
extern const ql_obj_tuple_t ql_const_empty_tuple_obj WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_type, QL_QSTR_type, QL_TYPE_FLAG_NONE);
static void str_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    (void)kind;
    size_t len;
    const byte *data = ql_obj_is_qstr(o) ? qstr_data(ql_obj_qstr_value(o), &len)
                                         : (len = ((const ql_obj_str_t *)QL_OBJ_TO_PTR(o))->len,
                                            ((const ql_obj_str_t *)QL_OBJ_TO_PTR(o))->data);
    ql_print_strn(print, (const char *)data, len, 0, ' ', 0);
}
QL_DEFINE_CONST_OBJ_TYPE(ql_type_str, QL_QSTR_str, QL_TYPE_FLAG_NONE, print, str_print);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytes, QL_QSTR_bytes, QL_TYPE_FLAG_NONE);
static void tuple_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    const ql_obj_tuple_t *t = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(o);
    ql_print_str(print, "(");
    for (size_t i = 0; i < t->len; i++) {
        ql_print_str(print, i > 0 ? ", " : "");
        ql_obj_print_helper(print, t->items[i], kind);
    }
    ql_print_str(print, ")");
}
QL_DEFINE_CONST_OBJ_TYPE(ql_type_tuple, QL_QSTR_tuple, QL_TYPE_FLAG_NONE, print, tuple_print);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_list, QL_QSTR_list, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_int, QL_QSTR_int, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_, QL_TYPE_FLAG_NONE);
const ql_obj_tuple_t ql_const_empty_tuple_obj = {{&ql_type_tuple}, 0};

// Big integers are not made by these tests.
WEAK ql_float_t ql_obj_int_as_float(ql_obj_t o) {
    (void)o;
    return 0;
}
