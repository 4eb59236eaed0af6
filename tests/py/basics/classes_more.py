# Class machinery: depth-first lookup through several bases, hashing rules,
# __init__ results, native bases, special accessors, __getattr__,
# __set_name__, reflected operators and super().
class A:
    def who(self):
        return "A"
class AA(A):
    pass
class B:
    def who(self):
        return "B"
    def only_b(self):
        return "only B"
class C(AA, B):
    pass
print(C().who(), C().only_b(), issubclass(C, A), issubclass(C, B), isinstance(C(), (int, B)))

class EqOnly:
    def __eq__(self, other):
        return True
class Neither:
    pass
try:
    hash(EqOnly())
except TypeError:
    print("EqOnly unhashable")
n = Neither()
print(hash(n) == hash(n), n == n, n != Neither())

class BadInit:
    def __init__(self):
        return 5
try:
    BadInit()
except TypeError as e:
    print("TypeError", e)

class MyList(list):
    def __init__(self, items):
        self.extra = "set"
ml = MyList([3, 1, 2])
print(ml, len(ml), sorted(ml), ml.extra, ml + [4], isinstance(ml, list))
class MyDict(dict):
    def total(self):
        return sum(self.values())
md = MyDict(a=1, b=2)
md["c"] = 3
print(md.total(), sorted(md.keys()), md.get("a"))
try:
    class Both(list, dict):
        pass
except TypeError as e:
    print("TypeError", e)

class Base:
    pass
class Derived(Base):
    pass
try:
    Base.prop = property(lambda self: 1)
except AttributeError as e:
    print("AttributeError", e)
class Lone:
    pass
Lone.prop = property(lambda self: "works")
print(Lone().prop)

class Lazy:
    real = 1
    def __getattr__(self, name):
        return "lazy " + name
z = Lazy()
print(z.real, z.missing, getattr(z, "other"))

class Named:
    def __set_name__(self, owner, name):
        self.where = (owner.__name__, name)
    def __get__(self, obj, objtype=None):
        return self.where
class Owner:
    field = Named()
print(Owner().field)

class Num:
    def __init__(self, v):
        self.v = v
    def __add__(self, other):
        if isinstance(other, Num):
            return Num(self.v + other.v)
        return NotImplemented
    def __radd__(self, other):
        return Num(self.v + other)
    def __repr__(self):
        return "Num(%r)" % self.v
print(Num(1) + Num(2), 5 + Num(1), sum([Num(1), Num(2)], Num(0)))
try:
    Num(1) + "x"
except TypeError as e:
    print("TypeError", e)

class Temp:
    def __init__(self):
        self._c = 0
    @property
    def c(self):
        return self._c
    @c.setter
    def c(self, value):
        self._c = max(0, value)
t = Temp()
t.c = -5
print(t.c, Temp.c.__class__.__name__)
t.c = 7
print(t.c)
try:
    del t.c
except AttributeError as e:
    print("AttributeError", type(e).__name__)

class Parent:
    def greet(self):
        return "parent"
    @classmethod
    def make(cls):
        return cls.__name__
    @staticmethod
    def helper(x):
        return x * 2
class Child(Parent):
    def greet(self):
        return "child+" + super().greet()
print(Child().greet(), Child.make(), Child().helper(4), super(Child, Child()).greet())
print(type("Dyn", (Parent,), {"x": 1})().make(), type(3) is int, type.__name__)
class Slots:
    def __repr__(self):
        return "Slots()"
print(repr(Slots()), str(Slots()), [Slots()])
