# Floats are single precision: results are printed rounded to what a 24-bit
# mantissa carries, so they agree with any IEEE implementation.
def r(x, n=4):
    return round(x, n)
print(r(1.5 + 2.25), r(7.5 // 2), r(7.5 % -2), r(-7.5 % 2), r(2 ** -1), r(10 / 4))
print(repr(0.1), repr(2.5), repr(-0.0), repr(1.0), repr(100.0), repr(1e-5), repr(1.5e10))
print(float("nan"), float("-inf"), float("inf") > 1e38, float("  2.5 "), float("1e3"), float(7))
nan = float("nan")
print(nan == nan, nan != nan, nan < 1, float("inf") == float("inf"))
print(int(2.9), int(-2.9), round(2.5), round(3.5), round(-2.5), round(2.675, 2), round(7.0, -1))
print(round(1.5, 40), round(1.5, 400), round(123.0, -40), round(-5.5, -400), round(float("inf"), 2))
print(divmod(7.5, 2), divmod(-7.5, 2), r(abs(-3.25)), -0.0 % 5, 0.0 * -1)
print(1.0 == 1, 2 ** 0.5 > 1.41, 3.0 < 2 ** 2, 1 / 3 < 0.34, 1.5 in [1, 1.5])
print(hash(1.0) == hash(1), hash(2 ** 40) == hash(2.0 ** 40), hash(-2 ** 40) == hash(-2.0 ** 40))
print(hash(2.0 ** 31) == hash(2 ** 31), hash(-1e30) == hash(int(-1e30)), {1.0: "a", 1: "b"})
print(float("inf") + 1, -float("inf") * 0 != 0, 1e38 * 10, r(3.14159, 2), r(-3.14159, 3))
print("%.3f %e %g %g %.3g %5.1f|" % (1.0 / 3, 0, 0.00123, 1e20, 1234.5, 2.25))
print("{:.2f} {:+.1f} {:8.3f}| {:e} {:.0f} {:%}".format(3.14159, 2.0, -1.5, 12345.678, 2.5, 0.25))
for bad in ("abc", "", "1e", "--1"):
    try:
        float(bad)
    except ValueError as e:
        print("ValueError", e)
for op in (lambda: 1.0 / 0, lambda: 1.0 // 0.0, lambda: 1.0 % 0.0, lambda: 0.0 ** -1):
    try:
        op()
    except ZeroDivisionError as e:
        print("ZeroDivisionError", e)
c = complex(1, 2)
print(c, complex(0, 2), c * c, c.real, c.imag, abs(complex(3, 4)), c == complex(1, 2), 1j * 1j)
print(min(2.5, 1), max(-1.0, -2), sum([0.5, 0.25, 0.125]), int(1e10), float(2 ** 70) == 2.0 ** 70)
# Arithmetic and ordering of two floats, with zeros of both signs,
# infinities and NaN, in plain and in-place forms.
nan, inf = float("nan"), float("inf")
vals = [0.0, -0.0, 1.5, -2.25, inf, -inf, nan]
counts = [0] * 7
for a in vals:
    for b in vals:
        x = a
        x += b
        y = a
        y -= b
        z = a
        z *= b
        row = (a + b, a - b, a * b, a < b, a > b, a <= b, a >= b)
        assert (repr(x), repr(y), repr(z)) == (repr(row[0]), repr(row[1]), repr(row[2]))
        for i, v in enumerate(row):
            counts[i] += (v != v) if i < 3 else v
print(counts, repr(-0.0 + -0.0), repr(0.0 * -1.5), inf - inf, 1.5 < nan, nan >= nan)
