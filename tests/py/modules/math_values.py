# math against CPython: results printed to 5 significant digits, which the
# board's single precision keeps; integers, tuples and flags exactly.
import math

inf = float("inf")
nan = float("nan")


def show(v):
    if isinstance(v, float):
        return "{:.5g}".format(v)
    if isinstance(v, tuple):
        return "(" + ", ".join(show(x) for x in v) + ")"
    return repr(v)


def attempt(name, *args):
    try:
        print(name, args, show(getattr(math, name)(*args)))
    except Exception as e:
        print(name, args, type(e).__name__, e)


print(show(math.e), show(math.pi))
for x in (0, 0.5, 2, 10, 20, True):
    for name in ("sqrt", "exp", "log", "cos", "sin", "tan", "atan", "fabs", "radians", "degrees"):
        attempt(name, x)
for x in (-1, -0.5, 0, 0.25, 1):
    for name in ("acos", "asin", "atan"):
        attempt(name, x)
for a, b in ((1, 2), (-1, 2), (1, -2), (-1, -2), (0, 1), (2, 0.5), (9, 0.5), (2, -3), (-2, 3)):
    for name in ("pow", "atan2", "copysign", "fmod"):
        attempt(name, a, b)
for x in (-2.5, -0.5, -0.0, 0.0, 0.5, 1.5, 2.5, 1e6, -1e6, 2**40, 7):
    for name in ("ceil", "floor", "trunc", "modf", "frexp"):
        attempt(name, x)
for x, n in ((1, 3), (0.75, -2), (3, 0), (-1.5, 10), (1, 120), (1, -120), (1.0, -2**40), (inf, 2)):
    attempt("ldexp", x, n)
attempt("log", 8, 2)
attempt("log", 100, 10)
attempt("log", 8, inf)

# Domain errors.
for name, args in (("sqrt", (-1,)), ("sqrt", (-inf,)), ("log", (0,)), ("log", (-1,)), ("log", (-inf,)),
                   ("log", (8, 0)), ("log", (8, -2)), ("log", (0.5, 0)),
                   ("cos", (inf,)), ("sin", (-inf,)), ("tan", (inf,)), ("acos", (inf,)), ("asin", (-inf,)),
                   ("fmod", (inf, 1)), ("fmod", (-inf, inf))):
    attempt(name, *args)

# Infinities and NaN where the result is defined.
for name, args in (("sqrt", (inf,)), ("sqrt", (nan,)), ("exp", (inf,)), ("exp", (-inf,)), ("log", (inf,)),
                   ("log", (nan,)), ("atan", (inf,)), ("atan2", (inf, inf)), ("atan2", (1, -inf)),
                   ("cos", (nan,)), ("acos", (nan,)), ("fmod", (1, inf)), ("fmod", (nan, 1)),
                   ("fmod", (inf, nan)), ("pow", (inf, 0)), ("pow", (nan, 0)), ("pow", (-inf, 0.5)),
                   ("pow", (0, -inf)), ("fabs", (-inf,)), ("copysign", (inf, -1)), ("modf", (inf,)),
                   ("modf", (-inf,)), ("frexp", (inf,)), ("frexp", (-inf,)), ("frexp", (nan,)),
                   ("degrees", (inf,))):
    attempt(name, *args)
for x in (inf, -inf, nan, 0, 1e30, -2):
    print(math.isinf(x), math.isfinite(x), math.isnan(x))
