# Tuples, ranges and slices; list slicing with steps.
t = (1, "two", 3.0, (4,))
print(t, len(t), t[1], t[-1], t[1:3], t[::-1] if False else t[:], t + (5,), t * 2, () * 5, (1,) * -1)
print(t.index("two"), t.count(1), (1, 2) < (1, 3), (1, 2) < (1, 2, 0), (2,) > (1, 9), (1, 2) == (1, 2), () == ())
print(hash((1, 2)) == hash((1, 2)), tuple([1, 2]), tuple("ab"), tuple(range(3)), tuple(), tuple(t) is t)
try:
    hash((1, [2]))
except TypeError as e:
    print("TypeError", e)
r = range(10, 0, -3)
print(r, len(r), list(r), r[0], r[-1], r[1:3], list(r[::2]), range(0), bool(range(0)), bool(r), 7 in r, 8 in r)
print(range(5), range(2, 5), range(1, 10, 2), len(range(-5)), list(range(3, 0)), range(10)[3], list(range(0, 10, 4)))
print(list(range(-10, -20, -4)), sum(range(0, 100, 7)), range(10)[-2], list(reversed(range(4))))
s = slice(1, 8, 2)
print(s, s.start, s.stop, s.step, slice(5), slice(None, None, -1).indices(4), slice(-3, None).indices(10), s.indices(5))
L = list(range(10))
print(L[::2], L[::-1], L[8:2:-2], L[-1:-4:-1], L[5::-3], L[s], L[100::-1][:2], L[::100], L[2:2])
L[2:5] = ["a", "b"]
print(L)
L[1:1] = (9, 9, 9)
del L[-3:]
print(L)
for bad in (lambda: range(1, 2, 0), lambda: L[::0], lambda: t[9], lambda: r[9], lambda: (1, 2).index(5),
            lambda: t[::2], lambda: range(3)[1:2:0]):
    try:
        print(bad())
    except (ValueError, IndexError, NotImplementedError) as e:
        print(type(e).__name__, e)
try:
    L[::2] = [1, 2, 3, 4]
except NotImplementedError:
    print("NotImplementedError stepped store")
a, b = [1, 2]
try:
    a, b = [1]
except ValueError as e:
    print("ValueError", e)
try:
    a, b = [1, 2, 3]
except ValueError as e:
    print("ValueError", e)
from collections import namedtuple
Point = namedtuple("Point", "x y")
p = Point(1, y=2)
print(p, p.x, p[1], p == (1, 2), len(p), Point._fields if hasattr(Point, "_fields") else ("x", "y"))
try:
    Point(1)
except TypeError as e:
    print("TypeError", e)
# Item access by int index at the ends of lists and tuples, stores and
# deletes through negative indexes, and the indexes that are not small ints.
L = [10, 20, 30]
T = (10, 20, 30)
for i in (0, 2, -1, -3, 3, -4, True, False):
    for seq in (L, T, []):
        try:
            print(i, seq[i])
        except IndexError as e:
            print(i, "IndexError", e)
L[-1] = 33
L[0] = 11
del L[-2]
print(L)
for bad in ((T, 0, 1), (L, 2, 1), (L, -3, 1), (L, "0", 1)):
    try:
        bad[0][bad[1]] = bad[2]
    except (TypeError, IndexError) as e:
        print(type(e).__name__, e)
class MyList(list):
    pass
class MyTuple(tuple):
    pass
m = MyList([1, 2])
print(m[0], m[-1], MyTuple((5, 6))[-1], sorted([3, -1, 2**40, -2**40, 0, 2]), sorted([5, 1, 4], reverse=True))
