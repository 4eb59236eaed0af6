/*
 * Binds an AES context to a mode and picks the matching cipher routine for each call. Construction
 * stores the mode and counter, then goes through rekey, which rebuilds the whole context. Encrypt
 * and decrypt both advance the same chaining block in ctx.
 */
#include "shared-module/aesio/__init__.h"

bool aesio_mode_is_valid(ql_int_t mode) { return mode == AES_MODE_ECB || mode == AES_MODE_CBC || mode == AES_MODE_CTR; }

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv,
                                    aesio_mode_t mode, ql_obj_t counter) {
    self->mode = mode;
    self->counter = counter;
    common_hal_aesio_aes_rekey(self, key, key_len, iv);
}

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    aes_init_ctx(&self->ctx, key, key_len, iv);
}

// Only the mode changes: the round keys and the current chaining block carry over into the next
// call.
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, aesio_mode_t mode) { self->mode = mode; }

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    switch (self->mode) {
    // ECB handles exactly one block and ignores len.
    case AES_MODE_ECB: aes_encrypt_block(&self->ctx, buf); break;
    case AES_MODE_CBC: aes_cbc_encrypt(&self->ctx, buf, len); break;
    case AES_MODE_CTR: aes_ctr_xcrypt(&self->ctx, buf, len); break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    switch (self->mode) {
    case AES_MODE_ECB: aes_decrypt_block(&self->ctx, buf); break;
    case AES_MODE_CBC: aes_cbc_decrypt(&self->ctx, buf, len); break;
    case AES_MODE_CTR: aes_ctr_xcrypt(&self->ctx, buf, len); break;
    }
}
