# Memory views over bytearray and array: slices share memory, casts keep the
# window, and read-only buffers stay read-only.
from array import array

ba = bytearray(b"abcdef")
mv = memoryview(ba)
part = mv[2:4]
part[0] = ord("X")
print(ba, bytes(part), len(part))
mv[4:6] = b"!?"
print(ba)
print(bytes(memoryview(part)), list(part))

try:
    memoryview(b"abc")[0] = 1
except TypeError:
    print("read-only view refuses item assignment")
try:
    mv[0:2] = b"xyz"
except ValueError as e:
    print("ValueError", e)

words = array("H", [1, 2, 0x1234])
wv = memoryview(words)
print(len(wv), wv[2], bytes(wv[1:2]))
wv[0] = 513
print(words)
raw = memoryview(bytearray(8)).cast("I")
raw[1] = 0x01020304
print(len(raw), bytes(raw.cast("B")))
tail = memoryview(bytearray(b"\x01\x00\x00\x00\x02\x00\x00\x00"))[4:8].cast("I")
print(len(tail), tail[0])
try:
    memoryview(bytearray(6)).cast("I")
except TypeError as e:
    print("TypeError", e)

# Slice assignment moves the tail; comparisons go by element value.
b3 = bytearray(b"abc")
b3[1:2] = b"XYZ"
print(b3)
b3[0:5] = b""
print(b3, len(b3))
print(array("H", [256]) < array("H", [1]), array("H", [1, 2]) < array("H", [1, 3]))
print(bytearray(b"ab") == b"ab", bytearray(b"ab") < 1)
try:
    1 in bytearray(b"\x01")
except NotImplementedError:
    print("int in bytearray: NotImplementedError")
print(b"bc" in bytearray(b"abcd"))
