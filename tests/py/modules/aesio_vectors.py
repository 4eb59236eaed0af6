# AES through aesio: the FIPS-197 examples, the SP 800-38A vectors for ECB,
# CBC and CTR at every key size (both directions, block by block and in one
# call), how calls chain, and the argument errors.
import aesio

h = bytes.fromhex


def run(cipher, data, encrypt=True, step=None):
    out = bytearray(len(data))
    step = step or len(data)
    for i in range(0, len(data), step):
        piece = bytearray(min(step, len(data) - i))
        fn = cipher.encrypt_into if encrypt else cipher.decrypt_into
        fn(data[i:i + len(piece)], piece)
        out[i:i + len(piece)] = piece
    return bytes(out)


print("module", aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)

# FIPS-197 appendices B and C.
for key, plain in (("2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734"),
                   ("000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff"),
                   ("000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff"),
                   ("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                    "00112233445566778899aabbccddeeff")):
    c = aesio.AES(h(key))
    ct = run(c, h(plain))
    print("fips197", len(key) // 2, ct.hex(), run(c, ct, False) == h(plain))

PLAIN = h("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
KEYS = ("2b7e151628aed2a6abf7158809cf4f3c",
        "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
        "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
CBC_IV = h("000102030405060708090a0b0c0d0e0f")
CTR_IV = h("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
for key in KEYS:
    k = h(key)
    ecb = aesio.AES(k, aesio.MODE_ECB)
    ct = run(ecb, PLAIN, step=16)
    print("ecb", len(k), ct.hex(), run(ecb, ct, False, 16) == PLAIN)
    for mode, iv in ((aesio.MODE_CBC, CBC_IV), (aesio.MODE_CTR, CTR_IV)):
        whole = run(aesio.AES(k, mode, iv), PLAIN)
        pieces = run(aesio.AES(k, mode, IV=iv), PLAIN, step=16)
        back = run(aesio.AES(k, mode, iv), whole, False)
        print("cbc" if mode == 2 else "ctr", len(k), whole.hex(), pieces == whole, back == PLAIN)

# CTR starts a fresh keystream block on every call: 20 then 12 bytes equals
# the one-call result for the first 20 bytes only.
k = h(KEYS[0])
once = run(aesio.AES(k, aesio.MODE_CTR, CTR_IV), PLAIN)
split = bytearray(32)
c = aesio.AES(k, aesio.MODE_CTR, CTR_IV)
c.encrypt_into(PLAIN[:20], memoryview(split)[:20])
c.encrypt_into(PLAIN[20:32], memoryview(split)[20:])
print("ctr split", split[:20] == once[:20], split[20:] == once[20:])
# The first call used two counter blocks (16 + 4 bytes), so the second call's
# 12 bytes are XORed with the third block's keystream.
third = bytes(a ^ b for a, b in zip(once[32:44], PLAIN[32:44]))
print("ctr restart", bytes(split[20:]) == bytes(a ^ b for a, b in zip(third, PLAIN[20:32])))

# In place, rekey (the IV returns to zero unless given), and the mode property.
buf = bytearray(PLAIN[:32])
c = aesio.AES(k, aesio.MODE_CBC, CBC_IV)
c.encrypt_into(buf, buf)
print("in place", bytes(buf) == run(aesio.AES(k, aesio.MODE_CBC, CBC_IV), PLAIN[:32]))
c.rekey(k)
print("rekey zero IV", run(c, PLAIN[:16]) == run(aesio.AES(k, aesio.MODE_CBC), PLAIN[:16]), c.mode)
c.rekey(k, CBC_IV)
print("rekey with IV", run(c, PLAIN[:16]).hex())
c.mode = aesio.MODE_ECB
print("mode", c.mode, run(c, PLAIN[:16]) == run(aesio.AES(k), PLAIN[:16]))
counter = object()
print("counter kept", aesio.AES(k, counter=counter, segment_size=128).mode)

ecb = aesio.AES(k)
cbc = aesio.AES(k, aesio.MODE_CBC)
cases = (
    ("ecb 17", lambda: ecb.encrypt_into(bytes(17), bytearray(17))),
    ("ecb 32", lambda: ecb.decrypt_into(bytes(32), bytearray(32))),
    ("cbc 20", lambda: cbc.encrypt_into(bytes(20), bytearray(20))),
    ("unequal", lambda: cbc.encrypt_into(bytes(16), bytearray(32))),
    ("key 15", lambda: aesio.AES(bytes(15))),
    ("key 33", lambda: aesio.AES(bytes(33))),
    ("rekey 8", lambda: cbc.rekey(bytes(8))),
    ("mode 3", lambda: aesio.AES(k, 3)),
    ("mode set 5", lambda: setattr(cbc, "mode", 5)),
    ("IV 15", lambda: aesio.AES(k, aesio.MODE_CBC, bytes(15))),
    ("read-only dest", lambda: ecb.encrypt_into(bytes(16), bytes(16))),
)
for name, fn in cases:
    try:
        fn()
        print(name, "accepted")
    except Exception as e:
        print(name, type(e).__name__, e)
print("cbc mode after errors", cbc.mode)
print(sorted(name for name in dir(cbc) if not name.startswith("_")))
try:
    del cbc.mode
except (AttributeError, TypeError) as e:
    print("del mode", type(e).__name__, cbc.mode)
