// hashlib.Hash: update(data), digest() and the digest_size property.
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/hashlib/__init__.h"
#include "shared-module/hashlib/__init__.h"

namespace {

// Exposes a hash record to Python by unwrapping self and passing buffers to the shared hashlib
// code. Input of any type that offers a readable buffer is fed in by update, and digest returns
// the result as a bytes object.
hashlib_hash_obj_t *hash_self(ql_obj_t self) {
    return (hashlib_hash_obj_t *)QL_OBJ_TO_PTR(self);
}

ql_obj_t hash_update(ql_obj_t self, ql_obj_t data) {
    ql_buffer_info_t info;
    // Raises for an object without a readable buffer before the hash is touched, so a failed
    // update leaves its state as it was.
    ql_get_buffer_raise(data, &info, QL_BUFFER_READ);
    common_hal_hashlib_hash_update(hash_self(self), (const uint8_t *)info.buf, info.len);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(hash_update_obj, hash_update);

ql_obj_t hash_digest(ql_obj_t self) {
    // Sized for the largest supported digest; only the first size bytes are filled and returned,
    // so size must not exceed HASHLIB_DIGEST_SIZE_MAX.
    uint8_t digest[HASHLIB_DIGEST_SIZE_MAX];
    size_t size = common_hal_hashlib_hash_get_digest_size(hash_self(self));
    common_hal_hashlib_hash_digest(hash_self(self), digest, size);
    return ql_obj_new_bytes(digest, size);
}
QL_DEFINE_CONST_FUN_OBJ_1(hash_digest_obj, hash_digest);

ql_obj_t hash_get_digest_size(ql_obj_t self) {
    return ql_obj_new_small_int((ql_int_t)common_hal_hashlib_hash_get_digest_size(hash_self(self)));
}
QL_DEFINE_CONST_FUN_OBJ_1(hash_get_digest_size_obj, hash_get_digest_size);

// Read-only: no setter or deleter.
const ql_obj_property_t hash_digest_size_obj = {
    {&ql_type_property}, {QL_OBJ_FROM_PTR(&hash_get_digest_size_obj), QL_CONST_NONE, QL_CONST_NONE}};

const ql_rom_map_elem_t hash_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_digest_size), QL_OBJ_FROM_PTR(&hash_digest_size_obj)},
    {ql_obj_new_qstr(QL_QSTR_update), QL_OBJ_FROM_PTR(&hash_update_obj)},
    {ql_obj_new_qstr(QL_QSTR_digest), QL_OBJ_FROM_PTR(&hash_digest_obj)},
};
QL_DEFINE_CONST_DICT(hash_locals_dict, hash_locals_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, QL_QSTR_Hash, QL_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict, &hash_locals_dict);
