/*
 * Prints or formats an exception for Python callers, with both entry points sharing one routine.
 * Each entry point parses its arguments against a table that starts with the same four entries, so
 * the shared routine can read those by fixed index. The entry point then picks the destination, a
 * stream or a growing string, and passes it on as a printer. The shared routine settles which
 * exception, traceback and limit apply before common_hal_traceback_print_exception does the
 * output. No state is kept between calls.
 */
#include "shared-bindings/traceback/__init__.h"

#include "py/argcheck.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared-module/traceback/__init__.h"

// Provided by the strings module: a str holding the vstr's text.
ql_obj_t ql_obj_new_str_from_vstr(vstr_t *vstr);

// Both functions take exc, value, tb and limit first; chain comes last.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit };

// The order must match the ARG_ enum. `value` and `tb` default to void rather than None, so a
// missing argument can be told from an explicit None.
#define TRACEBACK_COMMON_ARGS                                   \
    {QL_QSTR_exc, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}}, \
        {QL_QSTR_value, QL_ARG_OBJ, {.u_obj = QL_OBJ_VOID}},    \
        {QL_QSTR_tb, QL_ARG_OBJ, {.u_obj = QL_OBJ_VOID}},       \
        {QL_QSTR_limit, QL_ARG_OBJ, {.u_obj = QL_CONST_NONE}}
#define TRACEBACK_CHAIN_ARG {QL_QSTR_chain, QL_ARG_BOOL, {.u_bool = true}}

// The exception (value when given, else exc), the traceback to show and
// the limit, then the print.  An explicit tb=None or limit=0 shows no
// traceback; a missing tb keeps the exception's own.
static void print_exception_with_args(const ql_print_t *print, const ql_arg_val_t *args, bool chain) {
    ql_obj_t exc = args[ARG_value].u_obj != QL_OBJ_VOID ? args[ARG_value].u_obj : args[ARG_exc].u_obj;
    if (!ql_obj_is_exception_instance(exc)) {
        ql_raise_TypeError(QL_ERROR_TEXT("invalid exception"));
    }
    ql_obj_t limit_obj = args[ARG_limit].u_obj;
    // None becomes 0 here, so 0 alone is ambiguous. The test below looks at limit_obj again to
    // tell an explicit limit=0, which hides the traceback, from no limit.
    ql_int_t limit = limit_obj == QL_CONST_NONE ? 0 : ql_obj_get_int(limit_obj);
    ql_obj_t tb_obj = args[ARG_tb].u_obj;
    // Stays null when tb was not given, which stands for the exception's own traceback.
    ql_obj_traceback_t *tb = nullptr;
    if (tb_obj == QL_CONST_NONE || (limit_obj != QL_CONST_NONE && limit == 0)) {
        // The empty traceback is a shared constant. The cast only satisfies the parameter type, so
        // the object must not be written to.
        tb = const_cast<ql_obj_traceback_t *>(&ql_const_empty_traceback_obj);
    } else if (tb_obj != QL_OBJ_VOID) {
        tb = (ql_obj_traceback_t *)QL_OBJ_TO_PTR(ql_arg_validate_type(tb_obj, &ql_type_traceback, QL_QSTR_tb));
    }
    common_hal_traceback_print_exception(print, exc, tb, limit, chain);
}

static ql_obj_t traceback_print_exception(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // Continues after the four shared arguments: file is 4 and chain is 5, matching the table
    // below.
    enum { ARG_file = ARG_limit + 1, ARG_chain };
    static const ql_arg_t allowed_args[] = {
        TRACEBACK_COMMON_ARGS,
        {QL_QSTR_file, QL_ARG_OBJ, {.u_obj = QL_CONST_NONE}},
        TRACEBACK_CHAIN_ARG,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // A local copy, so redirecting the output for this call leaves the platform printer as it is.
    ql_print_t print = ql_plat_print;
    ql_obj_t file = args[ARG_file].u_obj;
    if (file != QL_CONST_NONE) {
        // Called for its check alone: an object that cannot be written to raises before any text
        // is printed.
        ql_get_stream_raise(file, QL_STREAM_OP_WRITE);
        print = {QL_OBJ_TO_PTR(file), ql_stream_write_adaptor};
    }
    print_exception_with_args(&print, args, args[ARG_chain].u_bool);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

static ql_obj_t traceback_format_exception(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // Without a file argument chain is 4 here, not 5 as in print_exception.
    enum { ARG_chain = ARG_limit + 1 };
    static const ql_arg_t allowed_args[] = {
        TRACEBACK_COMMON_ARGS,
        TRACEBACK_CHAIN_ARG,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    vstr_t vstr;
    ql_print_t print;
    // Ties the printer to the string buffer, so the shared routine's output collects in vstr.
    vstr_init_print(&vstr, 0, &print);
    print_exception_with_args(&print, args, args[ARG_chain].u_bool);
    ql_obj_t text = ql_obj_new_str_from_vstr(&vstr);
    return ql_obj_new_list(1, &text);
}
QL_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

const ql_rom_map_elem_t traceback_module_globals_table[3] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_traceback)},
    {ql_obj_new_qstr(QL_QSTR_format_exception), QL_OBJ_FROM_PTR(&traceback_format_exception_obj)},
    {ql_obj_new_qstr(QL_QSTR_print_exception), QL_OBJ_FROM_PTR(&traceback_print_exception_obj)},
};
QL_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);
