# The error messages a program meets, caught and printed: type, value,
# index, key, name, attribute, arithmetic and overflow errors, plus
# exception objects themselves (args, chaining, printing, re-raising).
class Thing:
    __slots__ = ()
    def method(self):
        return 1
def two(a, b):
    return a + b
def kwonly(*, k):
    return k
d = {"a": 1}
cases = [
    lambda: 1 + "a", lambda: "a" * "b", lambda: [] < 1, lambda: None(), lambda: len(None), lambda: 5[0],
    lambda: {}[[]], lambda: two(1), lambda: two(1, 2, 3), lambda: two(1, c=2), lambda: kwonly(1),
    lambda: "abc".index("z"), lambda: [1].index(2), lambda: int("x"), lambda: [].pop(), lambda: [1][5],
    lambda: "ab"[9], lambda: (1,)[-2], lambda: d["missing"], lambda: {}.pop(1), lambda: set().pop(),
    lambda: undefined_name, lambda: Thing().nope, lambda: Thing.nope, lambda: (1).real_nope,
    lambda: 1 / 0, lambda: 1 // 0, lambda: 5 % 0, lambda: 2.0 / 0, lambda: divmod(1, 0),
    lambda: [0] * (2 ** 40), lambda: "x" * (2 ** 40), lambda: float(10 ** 400) if False else 1e300 * 1e10,
    lambda: int(float("inf")), lambda: chr(2 ** 40), lambda: iter(None), lambda: next(5),
    lambda: {}.keys()[0], lambda: "%d" % "x", lambda: (lambda: (yield))().send(1),
    lambda: [].remove(3), lambda: 1 << -1, lambda: sorted([1, "a"]), lambda: hash([]),
]
for i, case in enumerate(cases):
    try:
        print(i, "no error", case())
    except Exception as e:
        print(i, type(e).__name__ + ":", e)

try:
    raise ValueError
except ValueError as e:
    print(repr(e), str(e) == "", e.args)
e = ValueError("bad", 2)
print(e, repr(e), e.args, repr(KeyError("k")), str(KeyError("k")), repr(OSError(2)), str(OSError(2, "x")))
print(OSError(2).errno, OSError(2, "x").strerror, OSError().errno, OSError(116).strerror)
try:
    try:
        {}["k"]
    except KeyError:
        raise ValueError("during")
except ValueError as e:
    print(type(e.__context__).__name__, e.__cause__, e.__suppress_context__)
try:
    raise ValueError("x") from None
except ValueError as e:
    print(e.__cause__, e.__suppress_context__)
e = ValueError()
try:
    e.__cause__ = 5
except TypeError as err:
    print("TypeError", err)
e.__cause__ = KeyError()
print(e.__suppress_context__, type(e.__cause__).__name__)
class Custom(Exception):
    def __init__(self, code):
        super().__init__("code %d" % code)
        self.code = code
try:
    raise Custom(7)
except Exception as e:
    print(type(e).__name__, e, e.code, e.args, isinstance(e, Exception), issubclass(Custom, BaseException))
try:
    raise 5
except TypeError as e:
    print("TypeError", e)
try:
    raise
except RuntimeError as e:
    print("RuntimeError", e)
for kind in (StopIteration, IndexError):
    class Sub(kind):
        pass
    class Seq:
        def __getitem__(self, i):
            if i == 2:
                raise Sub
            return i
    print(kind.__name__, list(Seq()))
import traceback
def inner():
    raise ValueError("deep")
def outer():
    inner()
try:
    outer()
except ValueError as e:
    print(traceback.format_exception(e, limit=-1)[0], end="")
    print(traceback.format_exception(e, limit=1)[0], end="")
# Deleting what is not bound: a name held in a dictionary (module globals,
# a class body, a global declared in a function) raises KeyError with the
# name; a function's own local or cell variable raises NameError.
present = 1
def del_global():
    global present, absent
    del present
    del absent
def del_local_twice():
    x = 1
    del x
    del x
def del_cell_then_read():
    y = 1
    def inner():
        return y
    del y
    return inner()
def del_unassigned_local():
    if False:
        z = 1
    del z
def del_in_class():
    class C:
        del nothing_here
for fn in (del_global, del_local_twice, del_cell_then_read, del_unassigned_local, del_in_class):
    try:
        fn()
    except Exception as e:
        print(fn.__name__, type(e).__name__, repr(e.args))
print("present" in globals())
try:
    del never_bound
except KeyError as e:
    print("module", repr(e.args))
try:
    present
except NameError as e:
    print("after del", e)
