// What the runtime reaches in modules a runtime unit program need not link:
// float and complex arithmetic on the integer paths, a few builtins, the
// stream iterator, exception printing into the captured console, and
// bytecode calls.  Weak: a program that links the real definition gets it.
#pragma once
#include <cmath>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/print.h"
#include "tests/unit/runtime/runtime_fixture.h"

#define WEAK __attribute__((weak))

// ---- floats and complex numbers: just what the integer paths reach ----------------------------------------------------------------------

WEAK ql_obj_t ql_obj_float_binary_op(ql_binary_op_t op, ql_float_t lhs, ql_obj_t rhs) {
    ql_float_t b;
    if (!ql_obj_get_float_maybe(rhs, &b)) {
        return QL_OBJ_VOID;
    }
    switch (op) {
        case QL_BINARY_OP_POWER:
            if (lhs == 0 && b < 0) {
                ql_raise_ZeroDivisionError();
            }
            return ql_obj_new_float(std::pow(lhs, b));
        case QL_BINARY_OP_ADD:
            return ql_obj_new_float(lhs + b);
        case QL_BINARY_OP_LESS:
            return ql_obj_new_bool(lhs < b);
        default:
            return QL_OBJ_VOID;
    }
}

WEAK ql_obj_t ql_obj_complex_binary_op(ql_binary_op_t, ql_float_t, ql_float_t, ql_obj_t) {
    return QL_OBJ_VOID;
}

// ---- builtins ---------------------------------------------------------------------------------------------

extern const ql_obj_type_t ql_type_property WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_property, QL_QSTR_property, QL_TYPE_FLAG_NONE);

#include "tests/support/builtin_next_double.cpp"

static ql_obj_t builtin_build_class(size_t, const ql_obj_t *) {
    return QL_CONST_NONE;
}
extern const ql_obj_fun_builtin_var_t ql_builtin___build_class___obj WEAK;
QL_DEFINE_CONST_FUN_OBJ_VAR(ql_builtin___build_class___obj, 2, builtin_build_class);

// One built-in name, to see that lookups reach the builtins last.
static const ql_rom_map_elem_t builtins_table[] = {
    {ql_obj_new_qstr(QL_QSTR_len), ql_obj_new_small_int(-1)},
};
extern const ql_obj_dict_t ql_module_builtins_globals WEAK;
QL_DEFINE_CONST_DICT(ql_module_builtins_globals, builtins_table);

// ---- the rest -------------------------------------------------------------------------------------------

WEAK ql_obj_t ql_stream_unbuffered_iter(ql_obj_t) {
    return QL_OBJ_EXHAUSTED;
}

WEAK void ql_obj_print_exception(const ql_print_t *, ql_obj_t exc) {
    obj_test::console += obj_test::exc_text(exc) + "\n";
}

// Bytecode functions named "f" that return their argument count.
WEAK ql_obj_t ql_obj_fun_bc_call(ql_obj_t, size_t n_args, size_t, const ql_obj_t *) {
    return ql_obj_new_small_int((ql_int_t)n_args);
}
WEAK qstr ql_obj_fun_get_name(ql_obj_t) {
    return QL_QSTR_f;
}

// Number parsing reports errors with a traceback entry; the entries are not
// what these tests look at.
WEAK void ql_obj_exception_add_traceback(ql_obj_t, qstr, size_t, qstr) {
}
