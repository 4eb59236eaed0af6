# Statement and expression forms whose compiled code has special shapes:
# counter loops, swaps, augmented targets, unwinding through handlers,
# comprehension scopes, closures and evaluation order.
# Two orders are this design's: a counter loop evaluates its end before its
# start, and a dict display or comprehension a value before its key (the
# expected output says so where it differs from CPython).
log = []


def note(x):
    log.append(x)
    return x


for i in range(3):
    pass
print("range", i, [j for j in range(10, 0, -3)], [j for j in range(-2)], list(range(0, 10, 4)))
n = 0
for i in range(note(5), note(2), -1):
    n += i
else:
    print("range else", n, i, log)
step = 2
print([k for k in range(0, 7, step)])
for i in range(2):
    for j in range(5):
        if j == 2:
            break
    else:
        print("never")
    continue
print("nested break", i, j)

a, b = 1, 2
a, b = b, a
x = [1, 2]
x[0] += 1
d = {"k": 1}
d["k"] *= 5


class O:
    pass


o = O()
o.attr = 3
o.attr -= 1
print("swap", a, b, x, d, o.attr)
del x[0]
del o.attr
print("del", x, hasattr(o, "attr"))

try:
    raise ValueError("v")
except ValueError as e:
    print("caught", e)
try:
    e
except NameError:
    print("e unbound")

while False:
    print("never")
else:
    print("while else")
if True:
    print("if true")
elif note("elif"):
    pass
log.clear()
r = {note("k1"): note("v1"), note("k2"): note("v2")}
print("dict order", log)
log.clear()
r = {note(k): note(k * 10) for k in (1, 2)}
print("comp order", log, sorted(r.items()))
print(*[1, 2], sep="-")


def unwind():
    out = []
    for i in range(4):
        try:
            try:
                if i == 1:
                    continue
                if i == 3:
                    break
                out.append(i)
            finally:
                out.append("f%d" % i)
        finally:
            out.append("g")
    try:
        return out
    finally:
        out.append("ret")


print("unwind", unwind())


class CM:
    def __init__(self, name):
        self.name = name

    def __enter__(self):
        log.append("enter " + self.name)
        return self

    def __exit__(self, *exc):
        log.append("exit " + self.name + " " + str(exc[0] is not None))
        return self.name == "swallow"


log.clear()
with CM("a") as p, CM("swallow"):
    log.append(p.name)
    raise KeyError
for i in range(2):
    with CM("loop%d" % i):
        if i == 0:
            continue
        break
print("with", log)


def counter():
    count = 0

    def inc(by=1):
        nonlocal count
        count += by
        return count

    return inc


c = counter()
c()
print("closure", c(5), [f() for f in [lambda i=i: i * i for i in range(3)]])


def outer():
    v = "outer"

    def middle():
        def inner():
            return v

        return inner

    return middle()()


print("free through", outer())


class Base:
    def who(self):
        return "base"


class Derived(Base):
    def who(self):
        return "derived+" + super().who()


print("super", Derived().who())
print("nested comp", [(x, y) for x in range(3) if x for y in range(x) if y != 1])
print("gen", sum(x * x for x in range(5)), {x % 3 for x in range(10)}, {x: x * 2 for x in "ab"})
g = 10
print("scopes", [g for _ in range(2)], (lambda: g)())
print("chain", 1 < 2 < 3, 1 < 3 < 2, 3 > 2 == 2, 1 < 2 > 0 < 5)
print("not in", 3 not in [1, 2], None is not None, not 0)
print("cond", "y" if [] else "n", 1 and 2 or 3, 0 or [] or "last")
print("walrus", [y for x in range(5) if (y := x * 2) > 4], y)
print("star", (lambda *a, **k: (a, sorted(k)))(1, 2, z=3, y=4))
*head, tail = [1, 2, 3]
first, *rest = "xyz"
print("unpack", head, tail, first, rest)
[p, [q, s]] = 1, (2, 3)
print("nested target", p, q, s)
