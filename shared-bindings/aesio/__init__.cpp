/*
 * Provides the constant table behind Python's aesio module, tying its names to the AES type and to
 * the cipher's own constants.
 */
#include "shared-bindings/aesio/__init__.h"

#include "py/objtuple.h"
#include "shared-module/aesio/__init__.h"

namespace {

// The same three lengths that the constructor's key error names; keep them in step.
QL_DEFINE_CONST_TUPLE(aesio_key_sizes, 3, ql_obj_new_small_int(16), ql_obj_new_small_int(24),
                      ql_obj_new_small_int(32));

// Modes and block size come from the shared constants, so they match what the type checks against.
const ql_rom_map_elem_t aesio_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_aesio)},
    {ql_obj_new_qstr(QL_QSTR_AES), QL_OBJ_FROM_PTR(&aesio_aes_type)},
    {ql_obj_new_qstr(QL_QSTR_MODE_ECB), ql_obj_new_small_int(AES_MODE_ECB)},
    {ql_obj_new_qstr(QL_QSTR_MODE_CBC), ql_obj_new_small_int(AES_MODE_CBC)},
    {ql_obj_new_qstr(QL_QSTR_MODE_CTR), ql_obj_new_small_int(AES_MODE_CTR)},
    {ql_obj_new_qstr(QL_QSTR_block_size), ql_obj_new_small_int(AES_BLOCK_SIZE)},
    {ql_obj_new_qstr(QL_QSTR_key_size), QL_OBJ_FROM_PTR(&aesio_key_sizes)},
};

} // namespace

QL_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);
