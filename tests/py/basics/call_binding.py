# Argument binding: calls that give exactly the positional parameters and
# the ones that need matching, defaults or star parameters, with frames of
# different sizes; locals start unbound whatever the previous frame left.
def few(a, b):
    c = a * 10 + b
    return c

def many_locals(a):
    # more local slots than the short clearing path handles
    if a:
        v1 = v2 = v3 = v4 = v5 = v6 = v7 = v8 = v9 = v10 = a
        return v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + v10
    try:
        return v10
    except NameError as e:
        return "unbound"

def eight(a):
    if a:
        w1 = w2 = w3 = w4 = w5 = w6 = a
        return w1 + w6
    try:
        return w6
    except NameError as e:
        return "unbound"

def captured(a, b):
    def get():
        return a + b
    a += 1
    return get()

def with_default(a, b=5):
    return a - b

def star(a, *rest):
    return a, rest

def star_kw(a, **kw):
    return a, sorted(kw.items())

def kw_only(a, *, k):
    return a + k

def kw_only_default(a, b=2, *, c=3):
    return a + b + c

def gen(a, b):
    yield a
    yield b

cases = [
    lambda: few(1, 2),
    lambda: many_locals(1),
    lambda: many_locals(0),
    lambda: eight(2),
    lambda: eight(0),
    lambda: captured(1, 2),
    lambda: with_default(9, 1),
    lambda: with_default(9),
    lambda: with_default(b=1, a=2),
    lambda: star(1, 2),
    lambda: star(1),
    lambda: star_kw(1),
    lambda: star_kw(1, z=2),
    lambda: kw_only(1, k=2),
    lambda: kw_only_default(1),
    lambda: kw_only_default(1, c=1),
    lambda: kw_only_default(1, 1, c=1),
    lambda: list(gen(3, 4)),
    lambda: few(1),
    lambda: few(1, 2, 3),
    lambda: few(1, b=2, a=3),
    lambda: kw_only(1),
    lambda: kw_only(1, 2),
    lambda: captured(1, c=2),
]
for case in cases:
    try:
        print(case())
    except TypeError:
        print("TypeError")

class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def moved(self, dx, dy=0):
        return Point(self.x + dx, self.y + dy)
    def __repr__(self):
        return "Point(%d, %d)" % (self.x, self.y)

p = Point(1, 2)
print(p.moved(1), p.moved(1, 1), p.moved(dy=3, dx=0))
m = p.moved
print(m(2))
try:
    Point(1)
except TypeError:
    print("TypeError")
try:
    p.moved()
except TypeError:
    print("TypeError")
