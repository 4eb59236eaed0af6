# SHA-1 and SHA-256: standard messages, digests taken mid-stream, buffer
# types, and the names that are refused.
import hashlib

MESSAGES = [
    b"",
    b"abc",
    b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    bytes(range(256)) * 4,
    b"a" * 55,  # padding fits the last block exactly, and one byte more
    b"a" * 56,
    b"a" * 64,
]
for name in ("sha1", "sha256"):
    for m in MESSAGES:
        print(name, len(m), hashlib.new(name, m).digest().hex())

    # One million "a" in uneven pieces, with digests taken along the way.
    h = hashlib.new(name)
    print(name, "digest_size", h.digest_size, len(h.digest()))
    fed = 0
    piece = 1
    while fed < 1000000:
        n = min(piece, 1000000 - fed)
        h.update(b"a" * n)
        fed += n
        piece = piece * 3 + 1
        if fed in (1, 5, 58):
            print(name, fed, h.digest().hex())
    first = h.digest()
    print(name, "million", first.hex(), first == h.digest())
    h.update(b"more")
    print(name, "continued", h.digest().hex())

    h = hashlib.new(name, data=bytearray(b"ab"))
    h.update(memoryview(b"xcx")[1:2])
    print(name, "buffers", h.digest() == hashlib.new(name, b"abc").digest(), h.update(b""))

for bad in ("md5", "SHA256", "sha512", "sha-1", ""):
    try:
        hashlib.new(bad)
        print(bad, "accepted")
    except ValueError as e:
        print(repr(bad), "ValueError", e)
for bad_data in (5, None):
    try:
        hashlib.new("sha256").update(bad_data)
    except TypeError:
        print("TypeError", bad_data)
h = hashlib.new("sha1")
print(sorted(name for name in dir(h) if not name.startswith("_")))
try:
    h.digest_size = 5
except AttributeError:
    print("AttributeError", h.digest_size)
