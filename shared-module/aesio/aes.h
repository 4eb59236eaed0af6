// The AES block cipher (128-, 192- and 256-bit keys) and the ECB, CBC and
// CTR modes over it.  Each mode call continues from the context the last
// call left: CBC keeps the last ciphertext block as the next IV, CTR keeps
// the counter block.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t AES_BLOCK_SIZE = 16;
inline constexpr size_t AES_MAX_ROUNDS = 14;

struct aes_ctx_t {
    // One 16-byte round key per round and one more, sized for 256-bit keys.
    uint8_t round_keys[(AES_MAX_ROUNDS + 1) * AES_BLOCK_SIZE];
    uint8_t rounds;  // 10, 12 or 14
    uint8_t key_len; // 16, 24 or 32
    uint8_t iv[AES_BLOCK_SIZE]; // CBC chaining block, or the CTR counter block
};

bool aes_key_length_is_valid(size_t key_len);
// Clears the context (an all-zero IV) and expands the key; iv may be null.
void aes_init_ctx(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);

void aes_encrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCK_SIZE]);
void aes_decrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCK_SIZE]);

// In place; len a multiple of 16.
void aes_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
void aes_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
// In place, any length: encryption and decryption are the same operation.
// Every call starts a fresh keystream block.
void aes_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
