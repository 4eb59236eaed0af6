# The time module's own behaviour: struct_time, the refused wall clock,
# the errors of localtime, mktime and sleep, and the monotonic clocks.
import time


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


print(time.__name__, [n for n in dir(time) if not n.startswith("_")])
t = time.localtime(946684800)
print(t)
print(t.tm_wday, t.tm_yday, t.tm_isdst, t[0], t[-1], len(t), t[1:3])
print(t == (2000, 1, 1, 0, 0, 0, 5, 1, -1), isinstance(t, tuple))
print(time.localtime(946684928.7) == time.localtime(946684928))  # a float truncates
attempt(setattr, t, "tm_year", 2001)
print(time.struct_time([2000, 1, 1, 0, 0, 0, 5, 1, -1]) == t)
attempt(time.struct_time, (1, 2))
attempt(time.struct_time, 5)
attempt(time.struct_time)

# No real-time clock.
attempt(time.time)
attempt(time.localtime)
attempt(time.localtime, None)

# Before 2000, beyond the 16-bit year, and seconds that are no number.
for secs in (946684799, 0, -1, 2**60, 1e20, float("inf"), float("nan"), "1"):
    attempt(time.localtime, secs)

# mktime takes a 9-tuple or a struct_time from the year 2000 on.
print(time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, 0)), time.mktime(t))
print(time.mktime((2000, 13, 1, 0, 0, 0, 0, 0, 0)) == time.mktime((2001, 1, 1, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2000, 3, 0, 0, 0, 0, 0, 0, 0)) == time.mktime((2000, 2, 29, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2106, 2, 7, 6, 28, 16, 0, 0, 0)))  # past 32 bits: exact
for bad in ((1999, 12, 31, 0, 0, 0, 0, 0, 0), (2000, 1, 1, 0, 0, 0, 0, 0), (2000,) * 10,
            [2000, 1, 1, 0, 0, 0, 0, 0, 0], (2000, 1, 1.5, 0, 0, 0, 0, 0, 0)):
    attempt(time.mktime, bad)

# sleep: the delay is seconds * 1000 + 0.5 truncated to milliseconds.
for secs in (0, 0.0004, -0.001, 0.001, True):
    attempt(time.sleep, secs)
for secs in (-0.0016, -1, -1e30, 4294968, 1e30, float("inf"), float("nan"), "1"):
    attempt(time.sleep, secs)

# The clocks: nanoseconds grow, and the float seconds read between two
# nanosecond readings lie between them (to within a clock tick).
a = time.monotonic_ns()
time.sleep(0.002)
b = time.monotonic_ns()
m = time.monotonic()
c = time.monotonic_ns()
print(type(a).__name__, type(m).__name__, b > a, b - a >= 1000000, b / 1e9 - 0.002 <= m <= c / 1e9 + 0.002)
