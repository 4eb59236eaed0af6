# The built-in functions, one table row per call.
class Box:
    def __init__(self, v):
        self.v = v
    def __len__(self):
        return self.v
    def __repr__(self):
        return "Box(%d)" % self.v
def gen():
    yield from (3, 1, 2)
rows = [
    (abs(-3), abs(2.5), abs(-2 ** 40), all([]), all([1, 0]), any([]), any([0, 2]), all(gen())),
    (bin(10), bin(-5), hex(-255), oct(64), chr(0x20AC), ord("€"), ord(b"a"), chr(65)),
    (callable(len), callable(Box), callable(Box(1)), callable(None), divmod(-7, 2), divmod(7.5, 2)),
    (len("héllo"), len([1, 2]), len(Box(7)), len({1: 2}), len(range(0, 10, 3)), len(b"ab")),
    (max([3, 1, 2]), min(3, 1, 2), max("abc"), min([], default="none"), max([1, 5, 3], key=lambda x: -x)),
    (min((1, "a"), (1, "b")), max([(2, 1), (2, 0)]), max(2, 2.0), min(0.0, 0), sorted([3, 1, 2], reverse=True)),
    (sorted("cba"), sorted([-3, 1, -2], key=abs), sorted({3: 1, 1: 2}), sum([1, 2, 3], 10), sum([[1], [2]], [])),
    (pow(2, 10), pow(2, -1), pow(-2, 3), round(2.5), round(0.125, 2), round(-7, -1)),
    (list(map(str, [1, 2])), list(map(lambda a, b: a + b, [1, 2], [10, 20, 30])), list(filter(None, [0, 1, "", "x"]))),
    (list(zip("ab", range(5))), list(zip()), list(enumerate("xy", 5)), list(reversed([1, 2, 3])), list(reversed("ab"))),
    (isinstance(True, int), isinstance(1, (str, int)), issubclass(bool, int), issubclass(int, (str, object))),
    (type(1) is int, type("") is str, type(None).__name__, type(type).__name__, type(len).__name__),
    (repr("a'b"), repr(1.5), str(None), repr(Box(2)), str([Box(3)]), ascii("x") if False else "'x'"),
    (hash(1) == hash(1.0), hash("a") == hash("a"), id(Box) == id(Box), getattr(Box(4), "v"), getattr(Box, "nope", 0)),
    (hasattr(Box(1), "v"), hasattr(Box(1), "w"), next(iter([9])), next(gen()), list(iter(gen()))),
    (int("7"), float("2.5"), str(3), bool(""), bool([0]), list("ab"), tuple([1]), dict(a=1), set([1, 1]), frozenset()),
    (eval("1 + 2"), eval("x * 2", {"x": 21}), eval("y", {}, {"y": 5}), bytes(2), bytearray(b"a"), complex(1, -1)),
]
for row in rows:
    print(row)
obj = Box(1)
setattr(obj, "w", 5)
delattr(obj, "v")
print(hasattr(obj, "v"), obj.w, sorted(k for k in dir(obj) if not k.startswith("_")))
scope = {}
exec("def f(a):\n    return a * 3\nz = f(2)", scope)
print(scope["z"], "f" in scope, sorted(k for k in globals() if k in ("rows", "Box", "gen")))
code = compile("q = 40 + 2", "<s>", "exec")
exec(code, scope)
print(scope["q"], eval(compile("q - 2", "<s>", "eval"), scope))
print("a", "b", sep="-", end="!\n")
print("no newline", end="")
print()
print(*[1, 2, 3], sep=", ")
for bad in (lambda: chr(-1), lambda: chr(0x110000), lambda: ord("ab"), lambda: min([]), lambda: pow(2, 3, 5),
            lambda: sorted([1], [2]), lambda: next(iter([])), lambda: getattr(obj, "nope"), lambda: iter(5),
            lambda: len(5), lambda: abs("x"), lambda: sum(["a"]), lambda: compile("x", "s", "bad"),
            lambda: eval("1 +"), lambda: int(None), lambda: isinstance(1, 2), lambda: issubclass(1, int)):
    try:
        bad()
        print("no error")
    except Exception as e:
        print(type(e).__name__, e)
