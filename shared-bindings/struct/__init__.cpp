// struct.calcsize, pack, pack_into, unpack and unpack_from: the buffer and
// offset checks, then the field walk.
#include "shared-bindings/struct/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "shared-module/struct/__init__.h"

namespace {

const char *format_text(ql_obj_t fmt) { return ql_obj_str_get_str(fmt); }

// A negative offset counts from the end of a buffer of len bytes.
size_t resolve_offset(ql_int_t offset, size_t len) {
    // With len 10, an offset of -4 becomes 6, while -12 becomes -2 and raises. A positive offset
    // past the end is returned unchanged, so callers must still run the fits check before using
    // it.
    if (offset < 0) {
        offset += (ql_int_t)len;
        if (offset < 0) {
            ql_raise_RuntimeError(QL_ERROR_TEXT("Buffer too small"));
        }
    }
    return (size_t)offset;
}

// Whether size bytes fit from offset to the end of a buffer of len bytes.
bool fits(size_t offset, size_t size, size_t len) { return offset <= len && size <= len - offset; }

ql_obj_t struct_calcsize(ql_obj_t fmt) {
    struct_layout_t layout;
    // Only the format is examined; the size comes from the same layout call the other functions
    // use, so calcsize agrees with what pack allocates and unpack demands.
    shared_modules_struct_layout(format_text(fmt), &layout);
    return ql_obj_new_int_from_uint(layout.size);
}
QL_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

ql_obj_t struct_pack(size_t n_args, const ql_obj_t *args) {
    const char *fmt = format_text(args[0]);
    struct_layout_t layout;
    shared_modules_struct_layout(fmt, &layout);
    // The result is allocated at its final size and filled with zeros, so bytes the packer does
    // not write stay zero.
    ql_obj_t result = ql_obj_new_bytes_of_zeros(layout.size);
    size_t len;
    // Bytes objects are immutable to Python code, and writing through the cast is acceptable only
    // because this one is new and nothing else has seen it yet.
    byte *p = const_cast<byte *>(ql_obj_str_get_data(result, &len));
    // The first argument is the format, so the values start at args[1] and number one fewer than
    // n_args.
    shared_modules_struct_pack_into(fmt, p, n_args - 1, args + 1);
    return result;
}
QL_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

ql_obj_t struct_pack_into(size_t n_args, const ql_obj_t *args) {
    const char *fmt = format_text(args[0]);
    ql_buffer_info_t info;
    ql_get_buffer_raise(args[1], &info, QL_BUFFER_WRITE);
    size_t offset = resolve_offset(ql_obj_get_int(args[2]), info.len);
    struct_layout_t layout;
    shared_modules_struct_layout(fmt, &layout);
    // Checked before packing, so a record that does not fit leaves the buffer untouched. With 8
    // bytes, offset 6 and size 4, only 2 remain and it raises. An offset beyond the end fails the
    // first half of the test, which keeps the unsigned subtraction from wrapping.
    if (!fits(offset, layout.size, info.len)) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("Buffer too small"));
    }
    // Format, buffer and offset take the first three places, so the values start at args[3].
    shared_modules_struct_pack_into(fmt, (byte *)info.buf + offset, n_args - 3, args + 3);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

ql_obj_t struct_unpack(ql_obj_t fmt_obj, ql_obj_t buffer) {
    const char *fmt = format_text(fmt_obj);
    ql_buffer_info_t info;
    ql_get_buffer_raise(buffer, &info, QL_BUFFER_READ);
    struct_layout_t layout;
    shared_modules_struct_layout(fmt, &layout);
    // The length must match exactly here: a 4-byte format rejects both 3 and 5 bytes. To read a
    // record out of a longer buffer, unpack_from is the one to use.
    if (info.len != layout.size) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("buffer size must match format"));
    }
    return shared_modules_struct_unpack(fmt, (const byte *)info.buf);
}
QL_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

ql_obj_t struct_unpack_from(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // Indexes into the parsed values, so the order must stay the same as the rows of allowed_args.
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_format, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_offset, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    const char *fmt = format_text(args[ARG_format].u_obj);
    ql_buffer_info_t info;
    ql_get_buffer_raise(args[ARG_buffer].u_obj, &info, QL_BUFFER_READ);
    size_t offset = resolve_offset(args[ARG_offset].u_int, info.len);
    struct_layout_t layout;
    shared_modules_struct_layout(fmt, &layout);
    // Unlike unpack, bytes left over after the record are accepted; only a record running past the
    // end raises.
    if (!fits(offset, layout.size, info.len)) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("buffer too small"));
    }
    return shared_modules_struct_unpack(fmt, (const byte *)info.buf + offset);
}
// The minimum of 0 positional arguments lets format and buffer be given by keyword; the required
// flags in the table still insist on both.
QL_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

const ql_rom_map_elem_t struct_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_struct)},
    {ql_obj_new_qstr(QL_QSTR_calcsize), QL_OBJ_FROM_PTR(&struct_calcsize_obj)},
    {ql_obj_new_qstr(QL_QSTR_pack), QL_OBJ_FROM_PTR(&struct_pack_obj)},
    {ql_obj_new_qstr(QL_QSTR_pack_into), QL_OBJ_FROM_PTR(&struct_pack_into_obj)},
    {ql_obj_new_qstr(QL_QSTR_unpack), QL_OBJ_FROM_PTR(&struct_unpack_obj)},
    {ql_obj_new_qstr(QL_QSTR_unpack_from), QL_OBJ_FROM_PTR(&struct_unpack_from_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);
