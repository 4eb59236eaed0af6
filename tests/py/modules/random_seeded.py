# The seeded generator gives the same numbers on every board and run; the
# ranges and the argument errors of each function.
import random

random.seed(0)
first = [random.getrandbits(32) for _ in range(3)]
print("seed 0", first)
random.seed(0)
print("again", [random.getrandbits(32) for _ in range(3)] == first)
random.seed(1 << 32)  # truncated to 32 bits: the same as 0
print("truncated", random.getrandbits(32) == first[0])
random.seed(-1)
print("seed -1", random.getrandbits(32))

random.seed(12345)
print("randrange", [random.randrange(100) for _ in range(8)])
print("randrange step", [random.randrange(10, 0, -3) for _ in range(8)])
print("randrange start", [random.randrange(-5, 5, 2) for _ in range(8)])
print("randint", [random.randint(-3, 3) for _ in range(8)])
print("bits", [random.getrandbits(k) for k in (1, 7, 16, 31)])
print("random", [int(random.random() * 256) for _ in range(6)])
print("uniform", [int(random.uniform(10, 20) * 16) for _ in range(4)])
print("choice", [random.choice("abcdef") for _ in range(6)], random.choice((7,)))

# getrandbits(0) takes no step.
random.seed(7)
random.getrandbits(0)
after_zero = random.getrandbits(32)
random.seed(7)
print("zero bits", random.getrandbits(0), after_zero == random.getrandbits(32))

random.seed(99)
values = set(random.randrange(5) for _ in range(300))
steps = set(random.randrange(10, 0, -3) for _ in range(300))
floats = [random.random() for _ in range(300)]
print("ranges", sorted(values), sorted(steps), min(floats) >= 0, max(floats) < 1)
print("randint 3 3", set(random.randint(3, 3) for _ in range(20)))
print("wide", 0 <= random.randrange(-(1 << 30), 1 << 30) + (1 << 30) < 1 << 31)

cases = (
    ("getrandbits(33)", lambda: random.getrandbits(33)),
    ("getrandbits(-1)", lambda: random.getrandbits(-1)),
    ("randrange(0)", lambda: random.randrange(0)),
    ("randrange(5, 5)", lambda: random.randrange(5, 5)),
    ("randrange(0, 10, -1)", lambda: random.randrange(0, 10, -1)),
    ("randrange(0, 10, 0)", lambda: random.randrange(0, 10, 0)),
    ("randint(4, 3)", lambda: random.randint(4, 3)),
    ("choice([])", lambda: random.choice([])),
)
for name, fn in cases:
    try:
        print(name, "gave", fn())
    except (ValueError, IndexError) as e:
        print(name, type(e).__name__, e.args)
