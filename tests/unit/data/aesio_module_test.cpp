// aesio.AES as Python calls it: arguments, messages and state across calls.
#include "bindings_fixture.h"
#include "hex.h"

#include "shared-bindings/aesio/__init__.h"

using namespace runtime_test;
using data_test::buffer;
using data_test::call_fun;
using data_test::call_method;
using data_test::contents;

namespace {

// kPlain is two 16-byte blocks, so the chaining tests can cut it at byte 16 and compare the joined
// halves with a single expected text.
constexpr const char *kKey = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr const char *kPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
// The 32 bytes that kPlain becomes under kKey in CBC mode when the chain starts from kIvCbc.
constexpr const char *kCbcCipher = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2";
constexpr const char *kIvCbc = "000102030405060708090a0b0c0d0e0f";

class AesioModule : public RuntimeTest {
protected:
    ql_obj_t aes_type() { return QL_OBJ_FROM_PTR(&aesio_aes_type); }
    // Without an iv the constructor is called with two arguments rather than with None, so the
    // binding's own default is what gets tested.
    ql_obj_t make(const char *key, ql_int_t mode, const char *iv = nullptr) {
        ql_obj_t key_obj = buffer(hex(key));
        if (iv == nullptr) {
            return call_fun(aes_type(), {key_obj, small(mode)});
        }
        ql_obj_t iv_obj = buffer(hex(iv));
        return call_fun(aes_type(), {key_obj, small(mode), iv_obj});
    }
    // src through encrypt_into or decrypt_into into a fresh buffer.
    std::vector<uint8_t> run(ql_obj_t aes, qstr method, const std::vector<uint8_t> &src) {
        // The transform wants source and destination of equal length, so dest takes its size from
        // src. The method itself returns None and the result is read back out of dest.
        ql_obj_t dest = buffer(std::vector<uint8_t>(src.size()));
        EXPECT_EQ(call_method(aes, method, {buffer(src), dest}), QL_CONST_NONE);
        return contents(dest);
    }
};

TEST_F(AesioModule, Globals) {
    const struct {
        qstr name;
        ql_obj_t value;
    } expected[] = {
        {QL_QSTR___name__, q(QL_QSTR_aesio)}, {QL_QSTR_AES, aes_type()},     {QL_QSTR_MODE_ECB, small(1)},
        {QL_QSTR_MODE_CBC, small(2)},         {QL_QSTR_MODE_CTR, small(6)}, {QL_QSTR_block_size, small(16)},
    };
    // Entries are read by table index, not by lookup, so the order of the globals is checked as
    // well as their values.
    const ql_map_t &map = aesio_module_globals.map;
    for (size_t i = 0; i < std::size(expected); i++) {
        EXPECT_EQ(map.table[i].key, q(expected[i].name)) << i;
        EXPECT_EQ(map.table[i].value, expected[i].value) << i;
    }
    // key_size holds a tuple, which is compared item by item and so stays out of the table above.
    EXPECT_EQ(map.table[6].key, q(QL_QSTR_key_size));
    EXPECT_EQ(items_of(map.table[6].value), (std::vector<ql_obj_t>{small(16), small(24), small(32)}));
}

TEST_F(AesioModule, EcbByDefaultAndBack) {
    ql_obj_t aes = call_fun(aes_type(), {buffer(hex("000102030405060708090a0b0c0d0e0f"))});
    EXPECT_EQ(ql_load_attr(aes, QL_QSTR_mode), small(1));
    std::vector<uint8_t> cipher = run(aes, QL_QSTR_encrypt_into, hex("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(cipher, hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // The same object can decrypt straight away: ECB carries nothing from one block to the next,
    // so no rekey is needed in between.
    EXPECT_EQ(run(aes, QL_QSTR_decrypt_into, cipher), hex("00112233445566778899aabbccddeeff"));
}

TEST_F(AesioModule, CbcChainsAcrossCalls) {
    ql_obj_t aes = make(kKey, 2, kIvCbc);
    const std::vector<uint8_t> plain = hex(kPlain);
    // One block per call. The joined result equals kCbcCipher only if the object kept the first
    // cipher block as the chaining value for the second call.
    std::vector<uint8_t> first = run(aes, QL_QSTR_encrypt_into, {plain.begin(), plain.begin() + 16});
    std::vector<uint8_t> second = run(aes, QL_QSTR_encrypt_into, {plain.begin() + 16, plain.end()});
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, hex(kCbcCipher));

    // rekey restarts the chain from the given IV, here given by keyword.
    ql_obj_t call[5] = {QL_OBJ_VOID, QL_OBJ_VOID, buffer(hex(kKey)), q(QL_QSTR_IV), buffer(hex(kIvCbc))};
    // Fills call[0] and call[1] with the method and its self. The key at index 2 is the one
    // positional argument, and the name and value at 3 and 4 are the one keyword pair, hence the
    // counts 1, 1 below.
    ql_load_method(aes, QL_QSTR_rekey, call);
    EXPECT_EQ(ql_call_method_n_kw(1, 1, call), QL_CONST_NONE);
    // This depends on the rekey: the two encryptions left the chain at the last cipher block, not
    // at kIvCbc.
    EXPECT_EQ(run(aes, QL_QSTR_decrypt_into, hex(kCbcCipher)), plain);
    // Without an IV the chain starts from zeros: the first block decrypts
    // to plain XOR the old IV.
    call_method(aes, QL_QSTR_rekey, {buffer(hex(kKey))});
    const std::vector<uint8_t> cipher = hex(kCbcCipher);
    std::vector<uint8_t> first_block = run(aes, QL_QSTR_decrypt_into, {cipher.begin(), cipher.begin() + 16});
    const std::vector<uint8_t> iv = hex(kIvCbc);
    // CBC decryption XORs the chaining value in last, so a zero one leaves plain ^ iv. For byte 1
    // that is 0xc1 ^ 0x01 = 0xc0.
    for (size_t i = 0; i < 16; i++) {
        EXPECT_EQ(first_block[i], plain[i] ^ iv[i]) << i;
    }
}

TEST_F(AesioModule, CtrKeepsItsCounterAcrossCalls) {
    // The last byte is ff, so stepping to the second block must carry: the counter's end goes from
    // feff to ff00.
    const char *iv = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    ql_obj_t aes = make(kKey, 6, iv);
    const std::vector<uint8_t> plain = hex(kPlain);
    std::vector<uint8_t> a = run(aes, QL_QSTR_encrypt_into, {plain.begin(), plain.begin() + 16});
    std::vector<uint8_t> b = run(aes, QL_QSTR_encrypt_into, {plain.begin() + 16, plain.end()});
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"));

    // 20 bytes then 12: the second call starts at the third counter block.
    ql_obj_t split = make(kKey, 6, iv);
    std::vector<uint8_t> head = run(split, QL_QSTR_encrypt_into, {plain.begin(), plain.begin() + 20});
    std::vector<uint8_t> tail = run(split, QL_QSTR_encrypt_into, {plain.begin() + 20, plain.end()});
    // The first 20 bytes take all of the first keystream block and 4 bytes of the second, just as
    // the block-by-block run did. The 12 bytes left over are not kept, so the tail differs from
    // a[20] onwards.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), a.begin()));
    EXPECT_FALSE(std::equal(tail.begin(), tail.end(), a.begin() + 20));
}

TEST_F(AesioModule, ModeCanChange) {
    ql_obj_t aes = make(kKey, 1);
    ql_store_attr(aes, QL_QSTR_mode, small(2));
    EXPECT_EQ(ql_load_attr(aes, QL_QSTR_mode), small(2));
    EXPECT_EQ(raised_text([&] {
                  ql_store_attr(aes, QL_QSTR_mode, small(3));
                  return QL_CONST_NONE;
              }),
              "NotImplementedError: Requested AES mode is unsupported");
    // The refused store must leave the earlier mode in place.
    EXPECT_EQ(ql_load_attr(aes, QL_QSTR_mode), small(2));
    // A zero IV after construction without one: CBC's first block is ECB's.
    std::vector<uint8_t> block = hex("00112233445566778899aabbccddeeff");
    std::vector<uint8_t> cbc = run(aes, QL_QSTR_encrypt_into, block);
    // Only the mode is switched. The key stays, so the ECB run below can be compared with the CBC
    // one.
    ql_store_attr(aes, QL_QSTR_mode, small(1));
    EXPECT_EQ(run(aes, QL_QSTR_encrypt_into, block), cbc);
}

TEST_F(AesioModule, Errors) {
    // Keys of 15 and 0 bytes, an unknown mode with a good key, and a 15-byte IV: each row has a
    // single thing wrong, so the error text shows which check fired.
    struct {
        const char *key;
        ql_int_t mode;
        const char *iv;
        const char *error;
    } const construct[] = {
        {"00112233445566778899aabbccddee", 1, nullptr, "ValueError: Key must be 16, 24, or 32 bytes long"},
        {"", 1, nullptr, "ValueError: Key must be 16, 24, or 32 bytes long"},
        {kKey, 3, nullptr, "NotImplementedError: Requested AES mode is unsupported"},
        {kKey, 2, "000102030405060708090a0b0c0d0e", "ValueError: IV length must be 16"},
    };
    for (const auto &c : construct) {
        // Both buffers are built before the lambda, because a raise jumps out and would skip the
        // destructors of the vectors that hex() returns.
        ql_obj_t key = buffer(hex(c.key));
        ql_obj_t iv = c.iv != nullptr ? buffer(hex(c.iv)) : QL_CONST_NONE;
        EXPECT_EQ(raised_text([&] { return call_fun(aes_type(), {key, small(c.mode), iv}); }), c.error) << c.error;
    }

    // ECB takes exactly one block, so 32 bytes fail there although CBC would accept them. CBC
    // accepts 0 bytes as a multiple of 16, and CTR accepts any length, such as 5. An empty error
    // means that the call must succeed.
    struct {
        ql_int_t mode;
        size_t src_len, dest_len;
        const char *error;
    } const transform[] = {
        {1, 17, 17, "ValueError: ECB only operates on 16 bytes at a time"},
        {1, 32, 32, "ValueError: ECB only operates on 16 bytes at a time"},
        {2, 20, 20, "ValueError: CBC blocks must be multiples of 16 bytes"},
        {6, 16, 15, "ValueError: Source and destination buffers must be the same length"},
        {2, 0, 0, ""},
        {6, 5, 5, ""},
    };
    for (const auto &c : transform) {
        ql_obj_t aes = make(kKey, c.mode, kIvCbc);
        ql_obj_t src = buffer(std::vector<uint8_t>(c.src_len));
        // The 0xEE filler makes a write before the error visible, which a zeroed buffer might
        // hide.
        ql_obj_t dest = buffer(std::vector<uint8_t>(c.dest_len, 0xEE));
        EXPECT_EQ(raised_text([&] { return call_method(aes, QL_QSTR_encrypt_into, {src, dest}); }),
                  c.error)
            << c.mode << " " << c.src_len;
        if (*c.error != '\0') {
            EXPECT_EQ(contents(dest), std::vector<uint8_t>(c.dest_len, 0xEE)) << "dest changed before the error";
        }
    }
    ql_obj_t aes = make(kKey, 1);
    ql_obj_t short_key = buffer(hex("0011"));
    EXPECT_EQ(raised_text([&] { return call_method(aes, QL_QSTR_rekey, {short_key}); }),
              "ValueError: Key must be 16, 24, or 32 bytes long");
}

} // namespace
