# Exceptions: raising and catching in a loop, finally blocks, custom
# classes, and re-raising through frames.
class AppError(Exception):
    pass
def check(i):
    if i % 3 == 0:
        raise AppError(i)
    if i % 5 == 0:
        raise KeyError(i)
    return i
def wrapped(i):
    try:
        return check(i)
    finally:
        pass
caught = 0
value = 0
for i in range(500000):
    try:
        value += wrapped(i)
    except AppError:
        caught += 1
    except KeyError as e:
        caught += 2
d = {}
for i in range(20000):
    try:
        d[i] += 1
    except KeyError:
        d[i] = 1
print(caught, value, len(d))
