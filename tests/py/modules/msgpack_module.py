# msgpack on in-memory streams: the encodings the board chooses, ExtType,
# hooks, and a table of malformed input, each raising and leaving the
# program running.
import io
import msgpack


def packed(obj, **kw):
    out = io.BytesIO()
    msgpack.pack(obj, out, **kw)
    return out.getvalue()


def unpacked(data, use_list=True, ext_hook=None):
    return msgpack.unpack(io.BytesIO(data), use_list=use_list, ext_hook=ext_hook)


def attempt(f, *args, **kw):
    try:
        print(f(*args, **kw))
    except Exception as e:
        print(type(e).__name__, e)


print(msgpack.__name__, [n for n in dir(msgpack) if not n.startswith("_")])
for v in (0, 127, -1, -31, -32, -128, -129, 128, 255, 32767, -32768, 32768, 2**30 - 1, -2**30):
    print(v, packed(v).hex())
print(packed("a" * 31)[:2].hex(), packed("a" * 32)[:3].hex(), packed("a" * 256)[:4].hex(), packed("é").hex())
print(packed(b"").hex(), packed(bytearray(b"ab")).hex(), packed(memoryview(b"xyz")).hex(), packed(b"q" * 256)[:4].hex())
print(packed(1.5).hex(), packed(None).hex(), packed(False).hex(), packed(True).hex())
print(packed((1, 2)).hex(), packed([]).hex(), packed(list(range(16)))[:3].hex(), packed({}).hex(), packed({1: 2}).hex())
print(packed(dict((i, 0) for i in range(16)))[:3].hex())
for n in (1, 2, 3, 4, 8, 16, 17, 256):
    print(n, packed(msgpack.ExtType(5, b"x" * n))[:5].hex())

# ExtType: attributes, code range, any data until it is packed.
e = msgpack.ExtType(5, b"abc")
print(e, e.code, e.data)
e.code = 127
e.data = b"z"
print(e, packed(e).hex())
e.code = -128
print(e.code)
for code in (128, -129):
    attempt(setattr, e, "code", code)
attempt(msgpack.ExtType, 128, b"")
attempt(msgpack.ExtType, -129, b"")
attempt(msgpack.ExtType, 1)
t = msgpack.ExtType(-1, b"\x00\x00\x00\x01")
print(packed(t).hex(), unpacked(packed(t)))
attempt(packed, msgpack.ExtType(1, 5))

# Unpacking: lists or tuples, ext values with and without a hook.
print(unpacked(b"\x92\x01\x02"), unpacked(b"\x92\x01\x02", False), unpacked(b"\x91\x91\x90", False))
print(unpacked(b"\x82\xa1a\x01\xa1b\x92\xc0\xc3"))
print(unpacked(b"\xd4\x05x"), unpacked(b"\xc7\x00\xff"))
print(unpacked(b"\xd6\x07abcd", ext_hook=lambda code, data: (code, data)))
print(unpacked(b"\xcb\x3f\xf8\x00\x00\x00\x00\x00\x00"), unpacked(b"\xca\x3f\xc0\x00\x00"))
print(unpacked(b"\xcf\xff\xff\xff\xff\xff\xff\xff\xff"), unpacked(b"\xd3\x80\x00\x00\x00\x00\x00\x00\x00"))
print(unpacked(b"\xce\xff\xff\xff\xff"), unpacked(b"\xd2\x80\x00\x00\x00"), unpacked(b"\xd1\x80\x00"))
print(unpacked(b"\xdd\x00\x00\x00\x01\x05"), unpacked(b"\xdf\x00\x00\x00\x01\x01\x02"), unpacked(b"\xdb\x00\x00\x00\x01z"))
s = io.BytesIO(packed([1]) + packed("two"))
print(msgpack.unpack(s), msgpack.unpack(s))
attempt(msgpack.unpack, s)

# Hooks must be functions; default is called once, its result packed plainly.
print(packed(2**40, default=lambda o: str(o)).hex())
attempt(packed, 2**40, default=lambda o: o)
attempt(packed, {1, 2})
attempt(packed, 2**31)


def outer():
    n = 1
    return lambda o: n


attempt(packed, 5, default=outer())
attempt(packed, 5, default=print)
attempt(msgpack.pack, 1, io.BytesIO(), default=5)
attempt(msgpack.unpack, io.BytesIO(b"\xd4\x01a"), ext_hook=5)
attempt(msgpack.pack, 1, 5)
attempt(msgpack.unpack, b"\x01")

# A container holding itself, and nesting deeper than the C stack allows.
loop = []
loop.append(loop)
attempt(packed, loop)
attempt(unpacked, b"\x91" * 100000)

# Malformed input: every one raises, nothing is lost, the program goes on.
MALFORMED = [
    b"", b"\xc1", b"\x92\x01", b"\xda\x00\x05abc", b"\xa3ab", b"\xd9", b"\xc4\x02a", b"\xcd\x01",
    b"\xcb\x00\x00", b"\xd4\x01", b"\xc7\x05\x01abc", b"\x81\x01", b"\xdd\xff\xff\xff\xff\x01",
    b"\xdb\xff\xff\xff\xffab", b"\xc6\xff\xff\xff\xff", b"\xdf\xff\xff\xff\xff", b"\xc9\xff\xff\xff\xff\x01",
    b"\xa2\xff\xfe", b"\xd9\x02\xc3\x28", b"\xa3\xed\xa0", b"\x81\x90\x01", b"\x81\x80\x01",
]
for data in MALFORMED:
    try:
        print(data, unpacked(data))
    except Exception as e:
        print(data, type(e).__name__, e)
print(unpacked(b"\x93\x01\xa1x\xc0"))
