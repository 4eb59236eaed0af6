# int.bit_length, int.from_bytes and int.to_bytes, on small and big ints.
for v in (0, 1, -1, 255, 256, -256, 2**30, 2**31, -(2**40), 2**100):
    print(v, v.bit_length())

for data in (b"", b"\x01", b"\x01\x02", b"\x00\x00\x01", b"\x3f\xff\xff\xff", b"\x40\x00\x00\x00",
             b"\xff" * 5, bytes(range(1, 20))):
    print(int.from_bytes(data, "big"), int.from_bytes(data, "little"))
print(int.from_bytes(b"\x12\x34"), int.from_bytes(bytearray(b"\x12\x34"), byteorder="little"))

cases = [
    (0, 1, "big", False), (255, 1, "big", False), (0x1234, 2, "big", False), (0x1234, 2, "little", False),
    (0x1234, 4, "little", False), (-1, 2, "little", True), (-128, 1, "big", True), (127, 1, "big", True),
    (-(2**40), 8, "big", True), (2**64 - 1, 8, "little", False), (2**100, 16, "big", False), (7, 0, "big", False),
]
for v, n, order, signed in cases:
    try:
        print(v, n, order, signed, v.to_bytes(n, order, signed=signed))
    except OverflowError:
        print(v, n, order, signed, "OverflowError")
print((5).to_bytes(), (258).to_bytes(length=2, byteorder="little"))

for v, n, signed in ((256, 1, False), (-1, 1, False), (128, 1, True), (-129, 1, True), (1, 0, False),
                     (2**64, 8, False)):
    try:
        v.to_bytes(n, "big", signed=signed)
    except OverflowError:
        print("OverflowError", v, n, signed)

try:
    (1).to_bytes(-1, "big")
except ValueError:
    print("ValueError")

# next() on an exhausted iterator ends with StopIteration carrying no value.
it = iter([1, 2])
print(next(it), next(it))
try:
    next(it)
except StopIteration as e:
    print("StopIteration", e.args)
