# In-memory files: seek and tell, reading lines, writing past the end, and
# readinto filling part of a buffer.
import io

s = io.StringIO("one\ntwo\nthree")
print(repr(s.readline()), s.tell())
print(s.readlines())
print(repr(s.readline()), s.tell())
print(s.seek(4), repr(s.read(3)), s.tell())
print(s.seek(0, 2), repr(s.read()), s.tell())
print([line for line in io.StringIO("a\nb\n")])
t = io.StringIO()
print(t.write("hello"), t.tell(), repr(t.getvalue()))
t.seek(1)
t.write("E")
print(repr(t.getvalue()))

src = b"abc"
bio = io.BytesIO(src)
bio.seek(10)
bio.write(b"!")
v = bio.getvalue()
print(len(v), v[3:10] == bytes(7), v[-1:], src)
print(bio.seek(2), bio.read(2), bio.tell())
print(bio.seek(-5, 1), bio.seek(-1, 2), bio.seek(-50, 2), bio.tell())
try:
    bio.seek(-1)
except OSError as e:
    print("OSError", e.args[0])
buf = bytearray(5)
bio.seek(0)
print(bio.readinto(buf), buf)
part = memoryview(buf)[3:5]
bio.seek(1)
print(bio.readinto(part), buf)
print(bio.readline(2), bio.readline())

grown = io.BytesIO(bytearray(b"xy"))
grown.write(b"Z")
print(grown.getvalue())
with io.BytesIO(b"data") as f:
    print(f.read(2))
for op in (f.read, f.getvalue, f.tell):
    try:
        op()
    except ValueError as e:
        print("ValueError:", e)
f.close()
