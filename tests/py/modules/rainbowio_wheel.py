# The colour wheel: the three primaries, segment edges, wrapping, rounding in
# single precision, and the argument types.
from rainbowio import colorwheel

for pos in (0, 1, 42.5, 84, 84.9, 85, 85.5, 127, 169.99, 170, 200, 255, 255.9,
            256, 300, 511.5, 1000000, True, False):
    print(pos, "%06x" % colorwheel(pos))
# Positions below zero wrap like the ones above 256.
print(colorwheel(-1) == colorwheel(255), colorwheel(-256) == colorwheel(0))
print(colorwheel(float("inf")) == colorwheel(float("nan")) == 0xFF0000)
for bad in ("1", None, [1]):
    try:
        colorwheel(bad)
    except TypeError:
        print("TypeError", repr(bad))
