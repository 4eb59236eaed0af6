# The statement and expression forms of the language, one line of output each.
x = 5
print(x if x > 3 else -x, -x if x < 3 else x, (lambda a, b=2: a * b)(4))
print(0x1F, 0o17, 0b1011, 1_000_000, 0xff_ff, 1e3, 2.5e-1, 10j)
print("con" "cat", 'single', """triple""", r"raw\n", b"by" b"tes")
print(1 < x < 10, 1 < x > 10, x == 5 != 6, not x, x is not None, x in (1, 5))
a, *b, c = range(6)
(d, e), f = (1, 2), 3
print(a, b, c, d, e, f)
first, *rest = "xyz"
print(first, rest, dict({"k": 1}, j=2), [b, 9])
y = z = 7
y += 3; z //= 2
print(y, z)
if (n := len(b)) > 3:
    print("walrus", n)
print([m for m in range(10) if m % 3 == 0], {m % 3 for m in range(10)}, {m: m * m for m in range(4)})
print([(i, j) for i in range(3) for j in range(i)], list(q * 2 for q in "ab"))
print([w for w in [1, 2, 3, 4] if (sq := w * w) > 4], sq)
def deco(fn):
    def wrapper(*args, **kw):
        return ("wrapped", fn(*args, **kw))
    return wrapper
@deco
def hello(who, punct="!"):
    return "hello " + who + punct
print(hello("you"), hello("me", punct="?"))
count = 0
def bump():
    global count
    count += 1
bump(); bump()
print(count)
lst = [1, 2, 3, 4, 5]
del lst[1], lst[-1]
print(lst)
assert x == 5, "not raised"
try:
    assert x == 6, "x is %d" % x
except AssertionError as err:
    print("AssertionError", err)
class Empty:
    pass
print(type(Empty()).__name__, Ellipsis, ..., None)
print(f"{x:>4}|{x!r:<3}|{'s':^5}|{3.5:.2f}|{x * 2}|{{braces}}")
t = 1,
print(t, (), (1, 2) + (3,), [] or "empty", 0 and 1, 2 or 3)
i = 0
while True:
    i += 1
    if i < 3:
        continue
    break
else:
    print("not reached")
print(i, -2 ** 2, (-2) ** 2, 2 ** 3 ** 2, 7 // 2 * 2 + 7 % 2, ~-1, +-3)
print(hello.__name__, (lambda: 0).__name__)
