/*
 * Implements AES on 16-byte blocks in place, with the S-boxes computed at compile time rather than
 * written out. aes_init_ctx must run first, since it fills the round keys and IV that everything
 * else reads. The block functions only read the context, while the CBC and CTR routines built on
 * them also update its iv, which is how consecutive calls chain.
 */
#include "shared-module/aesio/aes.h"

#include <string.h>

namespace {

// Doubles x in the field: when the top bit is shifted out, 0x1B folds it back in, so 0x80 becomes
// 0x1B while 0x03 just becomes 0x06.
constexpr uint8_t xtime(uint8_t x) { return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        // Shift-and-add multiplication, with XOR as the addition: for 3 times 3, product is 3, a
        // doubles to 6, and 3 ^ 6 gives 5.
        if (b & 1) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

// The S-box: the multiplicative inverse followed by the affine map.
struct sboxes_t {
    uint8_t forward[256];
    uint8_t inverse[256];
};

constexpr sboxes_t make_sboxes() {
    sboxes_t boxes{};
    for (int x = 0; x < 256; x++) {
        uint8_t inv = 0;
        // Finds the inverse by trying every y. Zero has none, so the loop is skipped and inv stays
        // 0.
        for (int y = 1; y < 256 && x != 0; y++) {
            if (gf_mul((uint8_t)x, (uint8_t)y) == 1) {
                inv = (uint8_t)y;
                break;
            }
        }
        uint8_t s = inv;
        for (int shift = 1; shift <= 4; shift++) {
            // XORs in inv rotated left by 1 to 4 bits. For x = 1, inv is 1 and the sum is 0x1F;
            // the constant below then makes it 0x7C.
            s ^= (uint8_t)((inv << shift) | (inv >> (8 - shift)));
        }
        s ^= 0x63;
        boxes.forward[x] = s;
        boxes.inverse[s] = (uint8_t)x;
    }
    return boxes;
}

constexpr sboxes_t sboxes = make_sboxes();
// Stops the build if the generated tables are wrong at these known points.
static_assert(sboxes.forward[0x00] == 0x63 && sboxes.forward[0x53] == 0xED && sboxes.inverse[0x63] == 0x00);

void add_round_key(uint8_t *state, const uint8_t *round_key) {
    for (size_t i = 0; i < AES_BLOCK_SIZE; i++) {
        state[i] ^= round_key[i];
    }
}

void sub_bytes(uint8_t *state, const uint8_t *box) {
    for (size_t i = 0; i < AES_BLOCK_SIZE; i++) {
        state[i] = box[state[i]];
    }
}

// The state is column-major: byte r + 4c is row r of column c.  Row r moves
// left by r columns when encrypting (direction 1) and right when
// decrypting (direction 3, that is left by 3r).
void shift_rows(uint8_t *state, int direction) {
    // Source bytes are overwritten while later ones still need them, hence the copy. Encrypting,
    // byte 1 takes old byte 5; decrypting, byte 1 takes old byte 13.
    uint8_t copy[AES_BLOCK_SIZE];
    memcpy(copy, state, sizeof copy);
    for (int r = 1; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            state[r + 4 * c] = copy[r + 4 * ((c + direction * r) % 4)];
        }
    }
}

// Multiplies each column by the matrix whose first row is coeffs.
void mix_columns(uint8_t *state, const uint8_t coeffs[4]) {
    for (int c = 0; c < 4; c++) {
        uint8_t *col = state + 4 * c;
        // Every output byte depends on all four inputs, so they are saved before col is
        // overwritten. Each row uses coeffs rotated one place further: with MIX, the column 1, 0,
        // 0, 0 becomes 2, 1, 1, 3, and INV_MIX turns that back.
        uint8_t in[4] = {col[0], col[1], col[2], col[3]};
        for (int r = 0; r < 4; r++) {
            col[r] = (uint8_t)(gf_mul(in[r], coeffs[0]) ^ gf_mul(in[(r + 1) % 4], coeffs[1]) ^
                               gf_mul(in[(r + 2) % 4], coeffs[2]) ^ gf_mul(in[(r + 3) % 4], coeffs[3]));
        }
    }
}

constexpr uint8_t MIX[4] = {2, 3, 1, 1};
constexpr uint8_t INV_MIX[4] = {14, 11, 13, 9};

void xor_block(uint8_t *dest, const uint8_t *src) {
    for (size_t i = 0; i < AES_BLOCK_SIZE; i++) {
        dest[i] ^= src[i];
    }
}

// The counter block as one 128-bit big-endian number.
void increment_counter(uint8_t *counter) {
    for (size_t i = AES_BLOCK_SIZE; i-- > 0;) {
        // A byte that wraps to 0 carries into the one before it, so an ending of 00 FF becomes 01
        // 00; all FF bytes wrap to all zeros.
        if (++counter[i] != 0) {
            break;
        }
    }
}

} // namespace

bool aes_key_length_is_valid(size_t key_len) { return key_len == 16 || key_len == 24 || key_len == 32; }

void aes_init_ctx(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    memset(ctx, 0, sizeof *ctx);
    ctx->key_len = (uint8_t)key_len;
    // Gives 10, 12 or 14 rounds for 16, 24 or 32 key bytes. The length is not checked here, so
    // callers need to have validated it.
    ctx->rounds = (uint8_t)(key_len / 4 + 6);
    if (iv != nullptr) {
        memcpy(ctx->iv, iv, AES_BLOCK_SIZE);
    }

    // Key expansion over 4-byte words: nk words of key, then each word is
    // the one nk back XOR the previous one, transformed at every nk-th word
    // (and substituted mid-way for 256-bit keys).
    const size_t nk = key_len / 4;
    // A 16-byte key has 10 rounds and so 44 words, 176 bytes of round keys.
    const size_t total_words = 4 * ((size_t)ctx->rounds + 1);
    uint8_t *w = ctx->round_keys;
    memcpy(w, key, key_len);
    uint8_t rcon = 1;
    for (size_t i = nk; i < total_words; i++) {
        uint8_t temp[4];
        memcpy(temp, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            // The word is rotated by one byte as it is substituted; temp[0] is saved because it is
            // overwritten before temp[3] needs it.
            uint8_t first = temp[0];
            temp[0] = (uint8_t)(sboxes.forward[temp[1]] ^ rcon);
            temp[1] = sboxes.forward[temp[2]];
            temp[2] = sboxes.forward[temp[3]];
            temp[3] = sboxes.forward[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t &b : temp) {
                b = sboxes.forward[b];
            }
        }
        for (size_t j = 0; j < 4; j++) {
            w[4 * i + j] = (uint8_t)(w[4 * (i - nk) + j] ^ temp[j]);
        }
    }
}

void aes_encrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCK_SIZE]) {
    add_round_key(block, ctx->round_keys);
    for (size_t round = 1; round <= ctx->rounds; round++) {
        sub_bytes(block, sboxes.forward);
        shift_rows(block, 1);
        // The final round has no column mixing, and aes_decrypt_block relies on that by skipping
        // INV_MIX at round 0.
        if (round != ctx->rounds) {
            mix_columns(block, MIX);
        }
        add_round_key(block, ctx->round_keys + AES_BLOCK_SIZE * round);
    }
}

// Undoes aes_encrypt_block step by step in reverse, from the last round key to the first. The
// round key is removed before INV_MIX, so the encryption key schedule serves unchanged.
void aes_decrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCK_SIZE]) {
    add_round_key(block, ctx->round_keys + AES_BLOCK_SIZE * ctx->rounds);
    for (size_t round = ctx->rounds; round-- > 0;) {
        shift_rows(block, 3);
        sub_bytes(block, sboxes.inverse);
        add_round_key(block, ctx->round_keys + AES_BLOCK_SIZE * round);
        if (round != 0) {
            mix_columns(block, INV_MIX);
        }
    }
}

void aes_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    // Only whole blocks are processed: with len 20, the last 4 bytes stay as they were.
    for (size_t at = 0; at + AES_BLOCK_SIZE <= len; at += AES_BLOCK_SIZE) {
        xor_block(buf + at, ctx->iv);
        aes_encrypt_block(ctx, buf + at);
        memcpy(ctx->iv, buf + at, AES_BLOCK_SIZE);
    }
}

void aes_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    for (size_t at = 0; at + AES_BLOCK_SIZE <= len; at += AES_BLOCK_SIZE) {
        uint8_t ciphertext[AES_BLOCK_SIZE];
        // Decryption overwrites the ciphertext in place, yet the next block needs it as its
        // chaining value, so it is saved first.
        memcpy(ciphertext, buf + at, AES_BLOCK_SIZE);
        aes_decrypt_block(ctx, buf + at);
        xor_block(buf + at, ctx->iv);
        memcpy(ctx->iv, ciphertext, AES_BLOCK_SIZE);
    }
}

void aes_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    uint8_t keystream[AES_BLOCK_SIZE];
    for (size_t i = 0; i < len; i++) {
        size_t offset = i % AES_BLOCK_SIZE;
        if (offset == 0) {
            memcpy(keystream, ctx->iv, AES_BLOCK_SIZE);
            aes_encrypt_block(ctx, keystream);
            // The counter moves on once per block started, even a partial one. A 20-byte call uses
            // two counter values and drops the last 12 keystream bytes, so splitting a message
            // anywhere but at a multiple of 16 changes the result.
            increment_counter(ctx->iv);
        }
        buf[i] ^= keystream[offset];
    }
}
