# Lists and tuples: mutation, slicing, sorting, comprehensions.
a = [3, 1, 4, 1, 5, 9, 2, 6]
a.append(5)
a.extend([3, 5])
a.insert(0, 0)
print(a, len(a), a.count(5), a.index(9))
print(a[2:5], a[-3:], a[::3])
a[1:3] = ["x", "y", "z"]
print(a)
del a[0]
print(a.pop(), a.pop(0), a)
b = sorted([3, 1, 2]) + [10]
b.reverse()
print(b, sorted(["pear", "fig", "apple"], key=len), sorted(b, reverse=True))
squares = [n * n for n in range(8) if n % 2 == 0]
pairs = [(i, j) for i in range(3) for j in range(i)]
print(squares, pairs)
t = (1, "two", 3.0)
x, y, z = t
first, *rest = [1, 2, 3, 4]
print(t, x, y, z, first, rest, t + (4,), t * 2)
print([1, 2] == [1, 2], [1, 2] < [1, 3], (1, 2) in [(1, 2)], list(range(10, 0, -3)))
m = [[0] * 3 for _ in range(2)]
m[1][2] = 7
print(m, [abs(n) for n in [-1, 2]], [1, 2, 3][::-1])
# Sorting lists of small ints (with repeats, negatives, the ends of the
# small-int range) and lists where one item is not a small int.
for data in ([3, 1, 3, -5, 0, -5, 2], [2**30 - 1, -2**30, 0, -1, 1], [5, 2**40, -3, 2.5, True], list(range(20, 0, -3))):
    print(sorted(data), sorted(data, reverse=True), sorted(data, key=lambda v: -v))
