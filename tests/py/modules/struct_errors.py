# struct's errors, each leaving the program running, and what differs from
# a 64-bit CPython by design: native sizes of the 32-bit board, single
# precision floats, and pack_into leaving fields without a value as they
# were.
import struct


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


print(struct.__name__, [n for n in dir(struct) if not n.startswith("_")])
print(struct.calcsize("@l"), struct.calcsize("@bl"), struct.calcsize("@d"), struct.calcsize("@bd"))
print(struct.pack("<f", 1.1), struct.unpack("<f", b"\xcd\xcc\x8c\x3f")[0] == 1.1)
print(round(struct.unpack("<d", struct.pack("<d", 0.1))[0], 6), struct.unpack("<e", b"\x00\x7c"))

# Formats: '=' takes no field, unknown codes, impossible sizes.
for fmt in ("=", "=b", "=4s", "<z", "3", "b b", "99999999999999999999b", "4294967295i",
            "2147483648s2147483648s", "1073741824q"):
    attempt(struct.calcsize, fmt)
attempt(struct.pack, "1073741824q")
attempt(struct.unpack, "1073741824q", b"")
attempt(struct.calcsize, 5)

# Values: too few, too many, wrong type, out of range.
attempt(struct.pack, "3B", 1, 2)
attempt(struct.pack, "B", 1, 2)
attempt(struct.pack, "<b", 128)
attempt(struct.pack, "<H", -1)
attempt(struct.pack, "<i", 2**31)
attempt(struct.pack, "<Q", -1)
attempt(struct.pack, "<i", "x")
attempt(struct.pack, "<4s", 5)
attempt(struct.pack, "<4s")

# pack_into: the first two bytes are written before the count is checked.
buf = bytearray(b"\xee" * 4)
attempt(struct.pack_into, "3B", buf, 0, 1, 2)
print(buf)
for offset in (-5, 3, 4, 2**30):
    attempt(struct.pack_into, "<H", buf, offset, 1)
struct.pack_into("<H", buf, -4, 0x4142)
print(buf)
attempt(struct.pack_into, "<H", b"abcd", 0, 1)
attempt(struct.pack_into, "<H", buf)

# unpack needs the exact size; unpack_from needs the record to fit.
attempt(struct.unpack, "<H", b"abc")
attempt(struct.unpack, "<H", b"a")
attempt(struct.unpack, "<H", 5)
attempt(struct.unpack_from, "<H", b"abcd", -5)
attempt(struct.unpack_from, "<H", b"abcd", 3)
attempt(struct.unpack_from, "<H", b"abcd", 2**30)
attempt(struct.unpack_from, "<I", b"abc")
attempt(struct.unpack_from, "<H")
print(struct.unpack_from("<H", b"abcd", -2), struct.unpack_from("<H", b"abcd", 2))
