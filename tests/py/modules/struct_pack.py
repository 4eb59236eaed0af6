# Packing and unpacking against CPython's struct: sizes, byte order, native
# alignment, counts, pad bytes and strings.  (Native 'l' and floats differ
# from a 64-bit CPython by design and are checked in struct_errors.py.)
import struct

cases = [
    ("<bBhHiI", (-128, 255, -32768, 65535, -2147483648, 4294967295)),
    (">bBhHiI", (127, 0, 32767, 1, 2147483647, 123456789)),
    ("!hI", (-2, 0xDEADBEEF)),
    ("<qQ", (-9223372036854775808, 18446744073709551615)),
    (">qQ", (-1, 2**40 + 5)),
    ("<lL", (-5, 4000000000)),
    ("@bi", (1, 2)),
    ("@ib", (1, 2)),
    ("@bhbi", (1, 2, 3, 4)),
    ("@bq", (1, 2)),
    ("bi", (-1, -1)),
    ("<3H", (1, 2, 3)),
    (">2x2B", (7, 8)),
    ("<x", ()),
    ("<0i", ()),
    ("<4s", (b"ab",)),
    ("<4s", (b"abcdef",)),
    ("<0s", (b"xyz",)),
    ("<s", (b"",)),
    ("<2sh3s", (b"hi", -3, bytearray(b"xyz"))),
    ("@b3sh", (1, b"ab", 2)),
    ("<10B", tuple(range(10))),
    ("<e", (1.5,)),
    ("<f", (0.25,)),
    (">d", (-2.0,)),
    ("", ()),
    ("<", ()),
]
for fmt, values in cases:
    data = struct.pack(fmt, *values)
    back = struct.unpack(fmt, data)
    print(repr(fmt), struct.calcsize(fmt), data.hex(), back)

buf = bytearray(b"\xaa" * 12)
struct.pack_into("<hI", buf, 2, -2, 0x01020304)
print(buf.hex())
struct.pack_into(">H", buf, -2, 0xBEEF)
print(buf.hex())
buf = bytearray(12)
struct.pack_into("@bi", buf, 1, 9, 10)  # aligned from the record start, not the buffer
print(buf.hex())

data = bytes(range(16))
print(struct.unpack_from("<I", data), struct.unpack_from("<I", data, 12), struct.unpack_from(">H", data, -2))
print(struct.unpack_from("<2H", data, offset=3), struct.unpack_from("<B", buffer=data))
print(struct.unpack_from("@bi", data, 1), struct.unpack_from("", data, 16))
print(struct.unpack("<4s", b"a\x00\x00b"), struct.unpack(">2x2B", b"\x01\x02\x03\x04"))
print(struct.calcsize("@bi"), struct.calcsize("<bi"), struct.calcsize("@ib"), struct.calcsize("@bhq"),
      struct.calcsize("12s3x"), struct.calcsize("<100I"))
