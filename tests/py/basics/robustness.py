# Exhaustion that a program can catch and survive: runaway recursion (the
# frame stack or the C stack runs out), memory exhaustion, and a traceback
# that keeps growing while one exception is re-raised again and again.
def down(n):
    return down(n + 1)
for attempt in range(3):
    try:
        down(0)
    except RuntimeError as err:
        print("recursion stopped:", err)

def deep_generator(n):
    yield from deep_generator(n + 1)
try:
    next(deep_generator(0))
except RuntimeError as err:
    print("generator recursion stopped:", type(err).__name__)

class Recursive:
    def __repr__(self):
        return repr(self)
try:
    repr(Recursive())
except RuntimeError as err:
    print("repr recursion stopped:", err)

hoard = []
try:
    while True:
        hoard.append(bytearray(50000))
except MemoryError:
    kept = len(hoard)
    hoard = None
    print("MemoryError caught after", "many" if kept > 4 else kept, "blocks")
big = []
try:
    while True:
        big.append("x" * 1000 + str(len(big)))
except MemoryError:
    count = len(big)
    big.clear()
    print("strings: MemoryError caught, list still usable:", len(big) == 0, count > 10)
print(sum(range(1000)), [i * i for i in range(5)])

err = ValueError("again")
for i in range(30000):
    try:
        raise err
    except ValueError:
        pass
print("re-raised", i + 1, "times; still prints:", err)
try:
    raise err
except ValueError as caught:
    print(caught is err)
