# Class attributes read again after every kind of change: each read must
# see the class as it is now, however often the same lookup ran before.
from collections import OrderedDict


def reads(obj, name, n=3):
    return [getattr(obj, name, "missing") for _ in range(n)]


class Base:
    kind = "base"

    def who(self):
        return "Base.who"


class Mid(Base):
    pass


class Leaf(Mid):
    pass


leaf = Leaf()
print("start", reads(leaf, "kind"), leaf.who(), reads(Leaf, "kind"))

# A new attribute on the class itself shadows the base at once.
Leaf.kind = "leaf"
print("set on class", reads(leaf, "kind"), reads(Leaf, "kind"))
# Replacing it in place.
Leaf.kind = "leaf2"
print("replaced", reads(leaf, "kind"))
# Deleting it uncovers the base again.
del Leaf.kind
print("deleted", reads(leaf, "kind"), reads(Mid, "kind"))
# A change on a base, and on the middle class.
Base.kind = "base2"
print("base changed", reads(leaf, "kind"))
Mid.kind = "mid"
print("mid added", reads(leaf, "kind"))
del Mid.kind
del Base.kind
print("all gone", reads(leaf, "kind"), reads(Leaf, "kind"))
# Methods: added, replaced on a base, shadowed.
for _ in range(3):
    leaf.who()
Base.who = lambda self: "new Base.who"
print("method replaced", leaf.who(), leaf.who())
Mid.who = lambda self: "Mid.who"
print("method shadowed", leaf.who(), leaf.who())
setattr(Leaf, "extra", 42)
print("setattr", reads(leaf, "extra"))
delattr(Leaf, "extra")
print("delattr", reads(leaf, "extra"))
# A name missing many times, then added on the base.
print("missing", reads(leaf, "later"))
Base.later = "now"
print("added late", reads(leaf, "later"))

# The dict of the class body, kept through locals(): classes keep their
# namespace dict itself (no copy), so changes to it are changes to the class.
class Captured:
    value = 1
    body = locals()


c = Captured()
body = Captured.body
print("captured", reads(c, "value"), reads(c, "other"))
body["value"] = 2
body["other"] = "x"
print("through locals", reads(c, "value"), reads(c, "other"))
del body["other"]
print("deleted through locals", reads(c, "other"))
body.pop("value")
print("popped", reads(c, "value"))
body["a"] = 1
print("before popitem", reads(c, "value"))
item = body.popitem()
body["value"] = 3
print("popitem then add", item[0], reads(c, "value"))
body.update(value=4, more=5)
print("update", reads(c, "value"), reads(c, "more"))
body.clear()
print("cleared", reads(c, "value"), reads(c, "body"))
body["value"] = 5
print("refilled", reads(c, "value"))

# The dict given to type() stays the class dict.
ns = {"x": 1}
T = type("T", (), ns)
t = T()
print("type()", reads(t, "x"), reads(T, "y"))
ns["x"] = 2
ns["y"] = 3
print("type() dict changed", reads(t, "x"), reads(T, "y"))
del ns["x"]
print("type() dict deleted", reads(t, "x"))
U = type("U", (T,), {})
print("derived", reads(U(), "y"))
ns["y"] = 30
print("derived sees base dict", reads(U(), "y"))

# An OrderedDict as class dict, reordered in place.
od = OrderedDict([("p", 1), ("q", 2), ("r", 3)])
O = type("O", (), od)
print("ordered", reads(O, "p"), reads(O, "q"))
od.move_to_end("p")
print("moved", reads(O, "p"), reads(O, "q"), reads(O, "r"))
od["p"] = 10
print("after move", reads(O, "p"))

# Multiple bases: the search order stays depth first, left to right.
class A:
    def f(self):
        return "A"


class B:
    def f(self):
        return "B"

    def g(self):
        return "B.g"


class AB(A, B):
    pass


ab = AB()
print("mro", ab.f(), ab.g(), ab.f())
del A.f
print("left removed", ab.f(), ab.f())
A.g = lambda self: "A.g"
print("left added", ab.g(), ab.g())

# Classes made over and over, each with its own attributes, often at the
# address of one collected before.
def make(i):
    class K:
        val = i
    return K


seen = []
for i in range(40):
    K = make(i)
    k = K()
    seen.append((k.val, K.val, getattr(k, "none", None)))
print("fresh classes", all(v == i and w == i and n is None for i, (v, w, n) in enumerate(seen)))

# Properties and stores on a class with a property.
class P:
    def __init__(self):
        self.x = 1

    @property
    def size(self):
        return self.x * 2


p = P()
print("property", [p.size for _ in range(3)])
P.size = property(lambda self: -1)
print("property replaced", [p.size for _ in range(3)])
p.y = 5
del P.size
p.size = 7
print("property gone", p.size, p.y, sorted(p.__dict__))
