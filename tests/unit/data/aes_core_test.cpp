// The cipher against the published example vectors, and the mode rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"
#include "shared-module/aesio/aes.h"

namespace {

// Builds a fresh context from hex strings. With no IV bytes it passes a null pointer. The key and
// IV vectors die on return, so the context must not point into them.
aes_ctx_t context(const std::string &key, const std::string &iv = "") {
    std::vector<uint8_t> k = hex(key), v = hex(iv);
    aes_ctx_t ctx;
    aes_init_ctx(&ctx, k.data(), k.size(), v.empty() ? nullptr : v.data());
    return ctx;
}

// The FIPS-197 appendix examples: one block each way.
TEST(AesCore, StandardExampleBlocks) {
    struct {
        const char *key, *plain, *cipher;
    } const cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto &c : cases) {
        aes_ctx_t ctx = context(c.key);
        // Rounds grow with the key: 16 bytes give 16 / 4 + 6 = 10, 24 give 12 and 32 give 14.
        EXPECT_EQ(ctx.rounds, hex(c.key).size() / 4 + 6);
        std::vector<uint8_t> block = hex(c.plain);
        aes_encrypt_block(&ctx, block.data());
        EXPECT_EQ(block, hex(c.cipher)) << c.key;
        // Works in place on the ciphertext just made, with the same context: one key setup has to
        // serve both directions.
        aes_decrypt_block(&ctx, block.data());
        EXPECT_EQ(block, hex(c.plain)) << c.key;
    }
}

// 64 bytes, so four cipher blocks; the partial-block test below relies on there being a third
// block at byte 32.
constexpr const char *kPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
constexpr const char *kKey128 = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr const char *kKey192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
constexpr const char *kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
constexpr const char *kIvCbc = "000102030405060708090a0b0c0d0e0f";
// The last byte is ff, so the second block's counter already carries: the ending fdfeff becomes
// fdff00.
constexpr const char *kIvCtr = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

enum class cipher_mode_t { ECB, CBC, CTR };

// Runs one mode over buf in place. len must be a multiple of AES_BLOCK_SIZE for ECB, whose loop
// hands a full block to the cipher at each step and would run past a short tail. CBC and CTR move
// the context's IV on, so a caller that wants to start over, or to reverse the result, needs a new
// context first.
void transform(cipher_mode_t mode, bool encrypt, aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    switch (mode) {
    case cipher_mode_t::ECB:
        for (size_t at = 0; at < len; at += AES_BLOCK_SIZE) {
            (encrypt ? aes_encrypt_block : aes_decrypt_block)(ctx, buf + at);
        }
        break;
    case cipher_mode_t::CBC: (encrypt ? aes_cbc_encrypt : aes_cbc_decrypt)(ctx, buf, len); break;
    // encrypt plays no part here: XOR with the same keystream both encrypts and decrypts.
    case cipher_mode_t::CTR: aes_ctr_xcrypt(ctx, buf, len); break;
    }
}

// The NIST SP 800-38A examples: four blocks in one call, then block by
// block (which must give the same, since each call continues the chain or
// the counter), and back.
TEST(AesCore, ModeExamples) {
    struct {
        cipher_mode_t mode;
        const char *key, *iv, *cipher;
    } const cases[] = {
        {cipher_mode_t::ECB, kKey128, "",
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {cipher_mode_t::ECB, kKey192, "",
         "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
         "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
        {cipher_mode_t::ECB, kKey256, "",
         "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
         "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
        {cipher_mode_t::CBC, kKey128, kIvCbc,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {cipher_mode_t::CBC, kKey256, kIvCbc,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {cipher_mode_t::CTR, kKey128, kIvCtr,
         "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
         "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
        {cipher_mode_t::CTR, kKey256, kIvCtr,
         "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
         "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    };
    for (const auto &c : cases) {
        const std::vector<uint8_t> plain = hex(kPlain), cipher = hex(c.cipher);
        std::vector<uint8_t> whole = plain;
        aes_ctx_t ctx = context(c.key, c.iv);
        transform(c.mode, true, &ctx, whole.data(), whole.size());
        EXPECT_EQ(whole, cipher) << c.cipher;

        std::vector<uint8_t> pieces = plain;
        // The first run left the chain or counter four blocks further on, so begin again from the
        // example's IV.
        ctx = context(c.key, c.iv);
        // Four calls, at offsets 0, 16, 32 and 48, share one context. Rebuilding it inside the
        // loop would restart CBC and CTR at each block and break the match.
        for (size_t at = 0; at < pieces.size(); at += AES_BLOCK_SIZE) {
            transform(c.mode, true, &ctx, pieces.data() + at, AES_BLOCK_SIZE);
        }
        EXPECT_EQ(pieces, cipher) << c.cipher;

        ctx = context(c.key, c.iv);
        // whole holds the ciphertext by now; decrypting it must start from the same IV as the
        // encryption did.
        transform(c.mode, false, &ctx, whole.data(), whole.size());
        EXPECT_EQ(whole, plain) << c.cipher;
    }
}

// The counter is one 128-bit big-endian number: a carry runs to the first
// byte.  Expected keystream from openssl's aes-128-ctr.
TEST(AesCore, CounterCarriesAcrossAllBytes) {
    aes_ctx_t ctx = context(kKey128, "00ffffffffffffffffffffffffffffff");
    // XOR with zeros leaves the keystream itself in the buffer, so it can be compared directly.
    std::vector<uint8_t> zeros(48, 0);
    aes_ctr_xcrypt(&ctx, zeros.data(), zeros.size());
    EXPECT_EQ(zeros, hex("3a9bba28c8f6367107421b3a5acbb8b87e59379b5233969d25a5ad2ce335cb3e"
                         "449c1505c748ae8a4e7fd36e540dc702"));
    // The three blocks used 00ff...ff, 0100...00 and 0100...01. The context is left holding the
    // next unused value, which ends in 02.
    EXPECT_EQ(std::vector<uint8_t>(ctx.iv, ctx.iv + 16), hex("01000000000000000000000000000002"));
}

// A partial block's leftover keystream is dropped: the next call starts at
// the next counter value.
TEST(AesCore, CounterCallsStartFreshBlocks) {
    const std::vector<uint8_t> plain = hex(kPlain);
    std::vector<uint8_t> whole = plain, split = plain;
    aes_ctx_t ctx = context(kKey128, kIvCtr);
    aes_ctr_xcrypt(&ctx, whole.data(), 32);
    ctx = context(kKey128, kIvCtr);
    // 20 bytes use all of the first keystream block and 4 bytes of the second. The other 12 bytes
    // of the second are lost, so the next call begins with the third.
    aes_ctr_xcrypt(&ctx, split.data(), 20);
    aes_ctr_xcrypt(&ctx, split.data() + 20, 12);
    // The first 20 bytes agree because both runs used the same two counter values up to there;
    // they part only at the second call.
    EXPECT_TRUE(std::equal(split.begin(), split.begin() + 20, whole.begin()));
    EXPECT_NE(std::vector<uint8_t>(split.begin() + 20, split.begin() + 32),
              std::vector<uint8_t>(whole.begin() + 20, whole.begin() + 32));
    // Bytes 20-31 used the third counter block's keystream (block 3 of the
    // example) from its start.
    const std::vector<uint8_t> example = hex("5ae4df3edbd5d35e5b4f0902");
    for (size_t i = 0; i < 12; i++) {
        // The example's ciphertext XOR its plaintext at byte 32 + i gives the third block's
        // keystream byte. XOR with plain[20 + i] then gives what the second call must have
        // written.
        EXPECT_EQ(split[20 + i], example[i] ^ plain[32 + i] ^ plain[20 + i]) << i;
    }
}

TEST(AesCore, KeyLengths) {
    // Lengths are in bytes, not bits. The sweep covers zero, the neighbours of each valid size,
    // such as 15 and 17, and sizes beyond the largest key.
    for (size_t len = 0; len <= 40; len++) {
        EXPECT_EQ(aes_key_length_is_valid(len), len == 16 || len == 24 || len == 32) << len;
    }
}

} // namespace
