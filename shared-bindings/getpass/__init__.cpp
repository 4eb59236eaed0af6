// getpass.getpass(prompt=None, stream=None): the prompt goes to the stream
// when one is given, else to the serial console; the answer is read from
// the console without echo.
#include "shared-bindings/getpass/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/getpass/__init__.h"

namespace {

// Parses the optional prompt and stream, then hands the prompt to the shared module together with
// a printer, or with null when no stream was given. The default prompt is paired with its
// hand-counted length of 10: eight letters, a colon and a space, so changing the text means
// changing the number. A prompt that is given replaces both pointer and length. A stream must pass
// the write check before the printer is built around it, and that printer lives on the stack, so
// it is valid only during the call.
ql_obj_t getpass_getpass(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_prompt, QL_ARG_OBJ, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_stream, QL_ARG_OBJ, {.u_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    const char *prompt = "Password: ";
    size_t len = 10;
    if (args[ARG_prompt].u_obj != QL_CONST_NONE) {
        prompt = (const char *)ql_obj_str_get_data(args[ARG_prompt].u_obj, &len);
    }
    ql_obj_t stream = args[ARG_stream].u_obj;
    if (stream == QL_CONST_NONE) {
        return shared_module_getpass_getpass(prompt, len, nullptr);
    }
    ql_get_stream_raise(stream, QL_STREAM_OP_WRITE);
    ql_print_t print = {QL_OBJ_TO_PTR(stream), ql_stream_write_adaptor};
    return shared_module_getpass_getpass(prompt, len, &print);
}
QL_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

const ql_rom_map_elem_t getpass_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_getpass)},
    {ql_obj_new_qstr(QL_QSTR_getpass), QL_OBJ_FROM_PTR(&getpass_getpass_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);
