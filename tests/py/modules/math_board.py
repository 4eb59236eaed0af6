# What the board's math does differently from CPython: single precision
# (ranges, rounding of large values, trigonometry of large arguments), the
# C library's infinities where CPython raises a range error, and its own
# error messages.
import math

inf = float("inf")
nan = float("nan")


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


print(math.__name__, len(dir(math)), math.pi == 3.1415927, math.e == 2.7182818)
print(math.floor(-0.5), type(math.floor(-0.5)).__name__, math.frexp(8.0), math.modf(-2.5))
print(math.floor(1e10), math.ceil(-1e10), math.trunc(16777217.0), math.ceil(2.0**100) == 2**100)
print(math.exp(100), math.exp(-104), math.pow(10, 39), math.ldexp(1, 128), math.ldexp(1, -150))
print(math.ldexp(1.0, 2**40), math.ldexp(1.0, -2**40), math.ldexp(3, 2**31))
print(math.acos(2), math.asin(-2), math.fmod(1, 0), math.pow(-8, 1 / 3))
print(abs(math.log(8, 2) - 3) < 1e-6, abs(math.sin(math.pi)) < 1e-6, math.radians(180), math.degrees(math.pi))
print(math.isinf(nan), math.isfinite(nan), math.isinf(3e38 * 10), math.isfinite(3e38))
for f in (math.ceil, math.floor, math.trunc):
    attempt(f, inf)
    attempt(f, -inf)
    attempt(f, nan)
attempt(math.log, 8, 1)
attempt(math.sqrt, "4")
attempt(math.pow, 2, None)
attempt(math.isnan, [])
attempt(math.ldexp, 1, 2.5)
attempt(math.log)
attempt(math.log, 1, 2, 3)
