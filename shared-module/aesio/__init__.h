// The aesio.AES object: a cipher context in one of three modes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "shared-module/aesio/aes.h"

enum aesio_mode_t : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aesio_aes_obj_t {
    ql_obj_base_t base;
    aes_ctx_t ctx;
    aesio_mode_t mode;
    ql_obj_t counter; // kept as given; no mode uses it
};

bool aesio_mode_is_valid(ql_int_t mode);

// key_len is 16, 24 or 32; iv (16 bytes) may be null for all zeros.
void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv,
                                    aesio_mode_t mode, ql_obj_t counter);
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, aesio_mode_t mode);
// In place; the length suits the mode (16 for ECB, a multiple of 16 for CBC).
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
