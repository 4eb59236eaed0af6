# String formatting: the % operator, str.format and f-strings.
cases = [
    ("%d|%5d|%-5d|%05d|%+d|% d", (42, 42, 42, 42, 42, 42)),
    ("%x|%X|%#x|%o|%#o|%c|%c", (255, 255, 255, 8, 8, 65, "z")),
    ("%s|%r|%5s|%-5s|%.2s", ("hi", "hi", "hi", "hi", "hello")),
    ("%%|%s%%", (50,)),
    ("%(a)s-%(b)d", {"a": "x", "b": 3}),
    ("%*d|%-*d|%.*f", (5, 1, 4, 2, 2, 3.14159)),
]
for fmt, args in cases:
    print(fmt % args)
print("%s" % (1,), "%s" % [1, 2], "%d%%" % 7, "[%s]" % None)
print("{}|{!r}|{:>6}|{:<6}|{:^6}|{:*^7}|{:06.2f}".format("a", "b", "c", "d", "e", "f", 3.14159))
print("{0}{1}{0}|{name}".format([5, 6], {"k": "v"}, name="n"))
print("{:d}|{:5d}|{:<5d}|{:+d}|{:x}|{:#X}|{:b}|{:o}|{:,}|{:_}|{:08,}".format(7, 7, 7, 7, 255, 255, 5, 8, 1234567, 1234567, 1234))
print("{:c}|{:s}|{!s:>3}|{:%}|{:.1%}|{:e}|{:g}|{:.3}".format(97, "s", 1, 0.5, 0.25, 100.0, 0.0001, "abcdef"))
print("{{}}|{{{}}}|{:{}}|{:{}{}}".format(1, "x", 4, "y", ">", 3))
w, p = 8, 3
name = "ferrule"
print(f"{name}|{name!r}|{name:>{w}}|{3.14159:.{p}f}|{len(name) * 2}|{name.upper()[:3]}|{'q'}")
print(f"{1 + 1 = }" if False else f"{2:03d}", f"{'nested {braces}'}", f"{{literal}}", f"{[1, 2][0]}")
print(str(1.5), str(True), repr(None), repr([1, "a", (2,)]), repr({"a": [1]}), str(b"x"))
print("x".center(7) + "|", "ab".center(5) + "|", "abc".center(2))
for fmt, args in (("%d", ("x",)), ("%s %s", (1,)), ("%s", (1, 2)), ("%z", (1,)), ("%(a)s", (1,))):
    try:
        print(fmt % args)
    except (TypeError, ValueError, KeyError) as e:
        print(type(e).__name__, e)
for fmt, args in (("{", ()), ("}", ()), ("{0}{}", (1, 2)), ("{1}", (1,)), ("{:d}", ("s",)), ("{x}", ())):
    try:
        print(fmt.format(*args))
    except (ValueError, IndexError, KeyError) as e:
        print(type(e).__name__, e)
# Ints at the ends of the machine word and just past them, in every base.
for v in (0, 1, -1, 7, -10, 255, -256, 2**30 - 1, -(2**30), 2**30, -(2**30) - 1, 2**31):
    print(str(v), "%d|%5d|%-6d|%x|%X|%o|%#x|%#o" % (v, v, v, v, v, v, v, v),
          "{:b}|{:#b}|{:08d}|{:+d}|{:,}|{:_x}|{:>12}|{:^9x}".format(v, v, v, v, v, v, v, v), f"{v:#X}")
# Plain fields print the value itself: objects with their own __str__ and
# __repr__, str subclasses, and values with no text at all.
class Named:
    def __str__(self):
        return "str-of-named"
    def __repr__(self):
        return "repr-of-named"
class S(str):
    pass
print("<{}|{!r}|{!s}|{}|{}|{}|{}|{!r}>".format(Named(), Named(), Named(), S("sub"), [1, "a"], None, "", "q'"))
print("{}{}{}".format("", "", ""), "a{}b{{c}}d{}e".format(1.5, (1,)), f"{Named()}-{Named()!r}-{3}")
