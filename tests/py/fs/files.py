# Files on the drive: every open mode, reading and writing text and bytes,
# seek and tell, and the mode errors.

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

with open("t.txt", "w") as f:
    print(f.write("line one\n"), f.write("line two\nend"))
show("r", lambda: open("t.txt").read())
show("rt", lambda: open("t.txt", "rt").readlines())
show("rb", lambda: open("t.txt", "rb").read(8))
with open("t.txt") as f:
    print([line for line in f])

# append, exclusive creation, update modes
with open("t.txt", "a") as f:
    f.write("!")
show("after a", lambda: open("t.txt").read()[-4:])
show("x on existing", lambda: open("t.txt", "x"))
with open("new.bin", "xb") as f:
    f.write(b"\x00\x01\x02\xff")
show("xb", lambda: open("new.bin", "rb").read())
with open("new.bin", "r+b") as f:
    f.seek(1)
    f.write(b"AB")
    f.seek(0)
    print("r+b", f.read())
with open("new.bin", "w+b") as f:
    print("w+b truncates", f.read())
    f.write(b"0123456789")
    print(f.tell(), f.seek(-3, 2), f.read(), f.seek(2), f.read(3), f.tell(), f.seek(1, 1), f.read(1))
with open("new.bin", "a+b") as f:
    f.write(b"Z")
    f.seek(0)
    print("a+b", f.read())

# reading into a buffer and a missing file
buf = bytearray(4)
with open("new.bin", "rb") as f:
    print(f.readinto(buf), buf)
show("missing", lambda: open("nothing.txt"))
show("missing dir", lambda: open("/nodir/x.txt", "w"))

# text files take str, binary files bytes
with open("t.txt", "w") as f:
    show("bytes to text", lambda: f.write(b"x"))
with open("new.bin", "wb") as f:
    show("str to binary", lambda: f.write("x"))

# malformed modes
for mode in ["", "rw", "rr", "r++", "rbt", "q", "wx", "bt"]:
    show("mode %r" % mode, lambda: open("t.txt", mode))

# a closed file
f = open("t.txt")
f.close()
f.close()
show("read closed", lambda: f.read())

# NUL in a path
show("nul", lambda: open("a\x00b"))
show("type", lambda: open(12))
