// zlib.decompress(data, wbits=0): a bytearray of the decoded data, or
// ValueError carrying the decoder's negative status.
#include "shared-bindings/zlib/__init__.h"

#include "py/argcheck.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-module/zlib/__init__.h"

namespace {

// The enum indexes both the argument table and the parsed values, so its order must match the
// table's rows. The decoder works straight on the caller's buffer, and its result reaches Python
// only once the status has been checked.
ql_obj_t zlib_decompress(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    enum { ARG_data, ARG_wbits };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_data, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_wbits, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t parsed[2];
    ql_arg_parse_all(n_args, args, kw_args, 2, allowed_args, parsed);

    ql_buffer_info_t info;
    ql_get_buffer_raise(parsed[ARG_data].u_obj, &info, QL_BUFFER_READ);
    uint8_t *out;
    size_t out_len;
    deflate_status_t status =
        common_hal_zlib_decompress((const uint8_t *)info.buf, info.len, parsed[ARG_wbits].u_int, &out, &out_len);
    // out and out_len start uninitialised and are read only after this check; any other status
    // leaves here as the exception's single argument.
    if (status != DEFLATE_DONE) {
        ql_raise_obj(ql_obj_new_exception_arg1(&ql_type_ValueError, ql_obj_new_small_int(status)));
    }
    return ql_obj_new_bytearray_by_ref(out_len, out);
}
// Zero required positional arguments lets data be given by keyword; its REQUIRED flag in the table
// is what demands it.
QL_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 0, zlib_decompress);

const ql_rom_map_elem_t zlib_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_zlib)},
    {ql_obj_new_qstr(QL_QSTR_decompress), QL_OBJ_FROM_PTR(&zlib_decompress_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);
