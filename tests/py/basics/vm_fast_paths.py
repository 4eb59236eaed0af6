# The interpreter's own shortcuts (small-int and float operators, for over
# a range, generators resumed by for and yield from) against the general
# operations: same values, same errors, at the edges of the small range.
B = 2 ** 30  # the first int outside the small range
EDGES = [0, 1, -1, 2, -2, 3, 7, -7, 30, 31, 32, B - 1, -B, B // 2, -(B // 2), 12345, -12345]


def apply(name, a, b):
    # Each operator as its own bytecode, so that the interpreter's path runs.
    if name == "+": return a + b
    if name == "-": return a - b
    if name == "*": return a * b
    if name == "//": return a // b
    if name == "%": return a % b
    if name == "<<": return a << b
    if name == ">>": return a >> b
    if name == "&": return a & b
    if name == "|": return a | b
    if name == "^": return a ^ b
    if name == "<": return a < b
    if name == "<=": return a <= b
    if name == ">": return a > b
    if name == ">=": return a >= b
    if name == "==": return a == b
    return a != b


def outcome(f, *args):
    try:
        return f(*args)
    except Exception as e:
        return type(e).__name__


# Every pair of edge values: the outcomes' text, summed up per operator.
for name in ["+", "-", "*", "//", "%", "<<", ">>", "&", "|", "^", "<", "<=", ">", ">=", "==", "!="]:
    text = ",".join(repr(outcome(apply, name, a, b)) for a in EDGES for b in EDGES if name != "<<" or b < 40)
    digest = 0
    for c in text:
        digest = (digest * 31 + ord(c)) % 1000000007
    print(name, len(text), digest)

# In-place forms take the same paths.
x = B - 1
x += 1
print(x, type(x).__name__)
x = -B
x -= 1
print(x)
x = 3
x <<= 29
print(x)
x = -B
x //= -1
print(x)
x = 17
x %= -5
print(x)
print(outcome(lambda: 1 << -1), outcome(lambda: 1 >> -1), outcome(lambda: 5 // 0), outcome(lambda: 5 % 0))

# Floats mixed with ints whose values a float holds exactly; every result
# here is exact in both widths.
print(3 * 0.5, 0.5 * 3, 7 / 2.0, 7.0 / 2, 1 - 0.25, 0.25 - 1, 2.0 + 1, 1 + 2.0)
print(2 ** 20 * 1.0, 1.0 * -(2 ** 20), 0.5 / 4, 6.0 / -3, 2 ** 24 * 1.0 == 16777216)
print(0.5 < 1, 1 < 0.5, 2.0 >= 2, 2 <= 2.0, 1.5 == 1.5, 1.5 != 2)
print(outcome(lambda: 1.0 / 0), outcome(lambda: 1 / 0.0), outcome(lambda: 1.0 / 0.0))
y = 1.5
y /= 0.5
y *= 2
y -= 1
y += 0.25
print(y)
nan = float("nan")
print(nan < 1.0, nan > 1.0, nan <= nan, nan >= nan, nan == nan, nan != nan)

# for over ranges: in the small range, across its edges, backwards, and
# at the ends of the machine word.
print(list(range(B - 2, B + 2)), list(range(-B + 1, -B - 3, -1)))
print(list(range(10, 0, -3)), list(range(0)), list(range(5, 5)), list(range(0, 10, 4)))
print(list(range(2 ** 31 - 3, 2 ** 31 - 1)), list(range(-(2 ** 31) + 3, -(2 ** 31) + 1, -1)))
print(list(range(2 ** 31 - 10, 2 ** 31 - 1, 7)))
total = 0
for i in range(3):
    for j in range(i, 3):
        if j == 2:
            break
        total += j
    else:
        total += 100
print(total)


# Generators resumed by for and by yield from.
def counted(n):
    for i in range(n):
        yield i
    return n * 10


def relay(n):
    got = yield from counted(n)
    yield got


print(list(relay(3)), [v for v in relay(0)])


def tally():
    total = 0
    value = yield total
    while value is not None:
        total += value
        value = yield total
    return [total]


def delegate():
    result = yield from tally()
    yield ("done", result)


d = delegate()
print(next(d), d.send(3), d.send(4), next(d))


def failing():
    yield 1
    raise KeyError("inner")


try:
    for v in failing():
        print("got", v)
except KeyError as e:
    print("KeyError", e.args)


def leaks_stop():
    yield 1
    raise StopIteration


try:
    for v in leaks_stop():
        pass
except RuntimeError as e:
    print("RuntimeError", e)


def outer():
    try:
        yield from counted(5)
    except ValueError:
        yield "caught"


o = outer()
print(next(o), o.throw(ValueError), outcome(next, o))

# Subscripts of lists and tuples by small ints, at and past both ends, and
# what still goes to the types: bools, subclasses, tuple stores.
items = [10, 20, 30]
frozen = (1, 2, 3)
for i in [0, 2, -1, -3, 3, -4, True, False]:
    print(i, outcome(lambda: items[i]), outcome(lambda: frozen[i]))
items[-1] = 99
items[0] = "a"
print(items)


def store(seq, i, v):
    seq[i] = v


print(outcome(store, items, 5, 0), outcome(store, items, -5, 0), outcome(store, frozen, 0, 0))
store(items, True, "t")
print(items)
del items[-1]
del items[0]
print(items, len(frozen))


class Shifted(list):
    def __getitem__(self, i):
        return "item %d" % i


s = Shifted([1, 2, 3])
print(s[0], s[-1], list(s))


# for over native iterators, Python-level iterators and a map whose
# function raises part-way.
class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


def halve(v):
    if v == 0:
        raise ZeroDivisionError("zero")
    return 10 // v


seen = []
for source in ([1, 2], (3,), "ab", {"k": 1}, enumerate("xy"), zip([1, 2], "pq"), reversed([5, 6]), Countdown(3),
               iter(range(2)), filter(None, [0, 7, 0, 8])):
    for v in source:
        seen.append(v)
print(seen)
try:
    for v in map(halve, [5, 2, 0, 1]):
        print("halved", v)
except ZeroDivisionError as e:
    print("ZeroDivisionError", e.args)
