// aesio.AES(key, mode=MODE_ECB, IV=None, counter=None, segment_size=8):
// checks what Python passes, then hands buffers to the cipher.
#include <string.h>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/mem.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/aesio/__init__.h"
#include "shared-module/aesio/__init__.h"

namespace {

// Checks the full-width integer before the cast, so an out-of-range number cannot be narrowed into
// a valid mode. The constructor and the mode setter both come through here.
aesio_mode_t validate_mode(ql_int_t mode) {
    if (!aesio_mode_is_valid(mode)) {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return (aesio_mode_t)mode;
}

// Returns a pointer into the caller's object, not a copy, and sets *key_len only once the length
// has passed.
const uint8_t *validate_key(ql_obj_t key_obj, size_t *key_len) {
    ql_buffer_info_t info;
    ql_get_buffer_raise(key_obj, &info, QL_BUFFER_READ);
    if (!aes_key_length_is_valid(info.len)) {
        ql_raise_ValueError(QL_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
    *key_len = info.len;
    return (const uint8_t *)info.buf;
}

// An IV that offers no buffer (None included) leaves the zero IV.
const uint8_t *validate_iv(ql_obj_t iv_obj) {
    ql_buffer_info_t info;
    if (iv_obj == QL_CONST_NONE || !ql_get_buffer(iv_obj, &info, QL_BUFFER_READ)) {
        return nullptr;
    }
    // Once a buffer is offered its length has to fit; a wrong size is not treated as a missing IV.
    ql_arg_validate_length(info.len, AES_BLOCK_SIZE, QL_QSTR_IV);
    return (const uint8_t *)info.buf;
}

ql_obj_t aes_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // These indexes pick entries out of parsed, so they must stay in the order of the rows in
    // allowed_args.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_key, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_mode, QL_ARG_INT, {.u_int = AES_MODE_ECB}},
        {QL_QSTR_IV, QL_ARG_OBJ, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_counter, QL_ARG_OBJ, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_segment_size, QL_ARG_INT, {.u_int = 8}},
    };
    ql_arg_val_t parsed[5];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed_args, parsed);

    size_t key_len;
    // Key, mode and IV are all checked before the object is allocated, so a bad argument raises
    // without leaving a half-built cipher. The counter is handed on without a check here.
    const uint8_t *key = validate_key(parsed[ARG_key].u_obj, &key_len);
    aesio_mode_t mode = validate_mode(parsed[ARG_mode].u_int);
    const uint8_t *iv = validate_iv(parsed[ARG_IV].u_obj);

    aesio_aes_obj_t *self = (aesio_aes_obj_t *)ql_obj_malloc_helper(sizeof(aesio_aes_obj_t), type);
    common_hal_aesio_aes_construct(self, key, key_len, iv, mode, parsed[ARG_counter].u_obj);
    return QL_OBJ_FROM_PTR(self);
}

// rekey(key, IV=None)
ql_obj_t aes_rekey(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    enum { ARG_key, ARG_IV };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_key, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_IV, QL_ARG_OBJ, {.u_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t parsed[2];
    // args[0] is self, so parsing starts one argument later and the count drops by one.
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed_args, parsed);

    aesio_aes_obj_t *self = (aesio_aes_obj_t *)QL_OBJ_TO_PTR(args[0]);
    size_t key_len;
    const uint8_t *key = validate_key(parsed[ARG_key].u_obj, &key_len);
    // The IV is checked while the arguments are being built, so a bad key or IV raises before the
    // cipher is touched. Leaving IV out passes null; the earlier IV is not carried over from here.
    common_hal_aesio_aes_rekey(self, key, key_len, validate_iv(parsed[ARG_IV].u_obj));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(aes_rekey_obj, 2, aes_rekey);

// Copies src into dest and transforms dest in place, after checking that
// the lengths suit the mode.
void transform_into(ql_obj_t self_obj, ql_obj_t src_obj, ql_obj_t dest_obj, bool encrypt) {
    aesio_aes_obj_t *self = (aesio_aes_obj_t *)QL_OBJ_TO_PTR(self_obj);
    ql_buffer_info_t src;
    ql_buffer_info_t dest;
    ql_get_buffer_raise(src_obj, &src, QL_BUFFER_READ);
    ql_get_buffer_raise(dest_obj, &dest, QL_BUFFER_WRITE);
    // The length checks all come before the copy, so a refused call leaves dest as it was.
    if (src.len != dest.len) {
        ql_raise_ValueError(QL_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // ECB takes exactly one block: 32 bytes are refused although they are a multiple of 16, and so
    // is an empty buffer.
    if (self->mode == AES_MODE_ECB && src.len != AES_BLOCK_SIZE) {
        ql_raise_ValueError(QL_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    // 32 bytes pass, 20 raise (remainder 4), and an empty buffer passes. The remaining mode, CTR,
    // has no length rule here.
    if (self->mode == AES_MODE_CBC && src.len % AES_BLOCK_SIZE != 0) {
        ql_raise_ValueError(QL_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    // memmove allows source and destination to overlap or be the same buffer, so Python can
    // encrypt in place. The cipher then works on dest alone and src is only read.
    memmove(dest.buf, src.buf, src.len);
    if (encrypt) {
        common_hal_aesio_aes_encrypt(self, (uint8_t *)dest.buf, dest.len);
    } else {
        common_hal_aesio_aes_decrypt(self, (uint8_t *)dest.buf, dest.len);
    }
}

// The result is left in dest; Python gets None back.
ql_obj_t aes_encrypt_into(ql_obj_t self, ql_obj_t src, ql_obj_t dest) {
    transform_into(self, src, dest, true);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_encrypt_into);

ql_obj_t aes_decrypt_into(ql_obj_t self, ql_obj_t src, ql_obj_t dest) {
    transform_into(self, src, dest, false);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_decrypt_into);

// Returns the same number as the module's MODE_ constants, so Python code can compare the two
// directly.
ql_obj_t aes_get_mode(ql_obj_t self_obj) {
    return ql_obj_new_small_int(((aesio_aes_obj_t *)QL_OBJ_TO_PTR(self_obj))->mode);
}
QL_DEFINE_CONST_FUN_OBJ_1(aes_get_mode_obj, aes_get_mode);

// The number is converted and validated before the cipher sees it, so a bad value leaves the
// current mode in force.
ql_obj_t aes_set_mode(ql_obj_t self_obj, ql_obj_t mode) {
    common_hal_aesio_aes_set_mode((aesio_aes_obj_t *)QL_OBJ_TO_PTR(self_obj), validate_mode(ql_obj_get_int(mode)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(aes_set_mode_obj, aes_set_mode);

// Read and write; it cannot be deleted.
const ql_obj_property_t aes_mode_obj = {
    {&ql_type_property}, {QL_OBJ_FROM_PTR(&aes_get_mode_obj), QL_OBJ_FROM_PTR(&aes_set_mode_obj), QL_CONST_NONE}};

// mode is a property among plain methods: reading or assigning it has to run aes_get_mode or
// aes_set_mode, which is what the special accessors flag on the type below is for.
const ql_rom_map_elem_t aes_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_encrypt_into), QL_OBJ_FROM_PTR(&aes_encrypt_into_obj)},
    {ql_obj_new_qstr(QL_QSTR_decrypt_into), QL_OBJ_FROM_PTR(&aes_decrypt_into_obj)},
    {ql_obj_new_qstr(QL_QSTR_rekey), QL_OBJ_FROM_PTR(&aes_rekey_obj)},
    {ql_obj_new_qstr(QL_QSTR_mode), QL_OBJ_FROM_PTR(&aes_mode_obj)},
};
QL_DEFINE_CONST_DICT(aes_locals_dict, aes_locals_table);

} // namespace

// Defined outside the unnamed namespace because the header declares it extern and the module's
// globals table points to it.
QL_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, QL_QSTR_AES, QL_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, aes_make_new,
                         locals_dict, &aes_locals_dict);
