// hashlib.new(name, data=None).
#include "shared-bindings/hashlib/__init__.h"

#include "py/argcheck.h"
#include "py/mem.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-module/hashlib/__init__.h"

namespace {

// Creates a hash object from an algorithm name and optionally feeds it initial data. The record is
// allocated with its type first, then set up by name; an unknown name raises ValueError, so a
// record that was not set up never reaches the caller. Data other than None goes through the same
// update call that Hash.update uses, so passing b"ab" here equals creating the hash and then
// updating it with b"ab". The parsed array and the count of 2 must match the argument table and
// its index enumeration.
ql_obj_t hashlib_new(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_name, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_data, QL_ARG_OBJ, {.u_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t parsed[2];
    ql_arg_parse_all(n_args, args, kw_args, 2, allowed_args, parsed);

    size_t name_len;
    const char *name = (const char *)ql_obj_str_get_data(parsed[ARG_name].u_obj, &name_len);
    hashlib_hash_obj_t *self = (hashlib_hash_obj_t *)ql_obj_malloc_helper(sizeof(hashlib_hash_obj_t),
                                                                            &hashlib_hash_type);
    if (!common_hal_hashlib_new(self, name, name_len)) {
        ql_raise_ValueError(QL_ERROR_TEXT("Unsupported hash algorithm"));
    }
    ql_obj_t hash = QL_OBJ_FROM_PTR(self);
    if (parsed[ARG_data].u_obj != QL_CONST_NONE) {
        ql_buffer_info_t info;
        ql_get_buffer_raise(parsed[ARG_data].u_obj, &info, QL_BUFFER_READ);
        common_hal_hashlib_hash_update(self, (const uint8_t *)info.buf, info.len);
    }
    return hash;
}
QL_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 0, hashlib_new);

const ql_rom_map_elem_t hashlib_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_hashlib)},
    {ql_obj_new_qstr(QL_QSTR_new), QL_OBJ_FROM_PTR(&hashlib_new_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);
