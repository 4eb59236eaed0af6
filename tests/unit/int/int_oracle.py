#!/usr/bin/python3
"""CPython as the oracle for the integer tests.

  int_oracle.py eval            reads "op a b" lines, writes the results
  int_oracle.py random N SEED   writes N random "op a b result" lines
  int_oracle.py long N SEED     the same for long numbers (up to a few
                                thousand digits): mostly conversions to text

Operands and results are Python literals; a result is an int in hex, two
ints "q,r" for divmod, True/False for comparisons, or "!" and the name of
the exception raised.  Two operations are conversions: "text a base" is a
in that base (2-36), "bytes a form" is a.to_bytes(form >> 2, "little" if
form & 1 else "big", signed=form & 2) in hex.
"""

import operator
import random
import sys

OPS = {
    'add': operator.add, 'sub': operator.sub, 'mul': operator.mul,
    'floordiv': operator.floordiv, 'mod': operator.mod, 'pow': operator.pow,
    'lshift': operator.lshift, 'rshift': operator.rshift,
    'and': operator.and_, 'or': operator.or_, 'xor': operator.xor,
    'divmod': divmod,
    'lt': operator.lt, 'le': operator.le, 'eq': operator.eq,
    'ne': operator.ne, 'gt': operator.gt, 'ge': operator.ge,
    'neg': lambda a, b: -a, 'invert': lambda a, b: ~a, 'abs': lambda a, b: abs(a),
}

DIGITS = '0123456789abcdefghijklmnopqrstuvwxyz'


def text(a, base):
    digits = ''
    magnitude = abs(a)
    while True:
        magnitude, d = divmod(magnitude, base)
        digits = DIGITS[d] + digits
        if magnitude == 0:
            return ('-' if a < 0 else '') + digits


def to_bytes(a, form):
    return a.to_bytes(form >> 2, 'little' if form & 1 else 'big', signed=bool(form & 2)).hex()


CONVERSIONS = {'text': text, 'bytes': to_bytes}


def result(op, a, b):
    if op in CONVERSIONS:
        try:
            return CONVERSIONS[op](a, b)
        except OverflowError:
            return '!OverflowError'
    try:
        r = OPS[op](a, b)
    except Exception as e:  # the exception's name is the expected result
        return '!' + type(e).__name__
    if isinstance(r, bool):
        return str(r)
    if isinstance(r, tuple):
        return ','.join(hex(x) for x in r)
    return hex(r)


BOUNDARIES = [0, 1, 2**30 - 1, 2**30, 2**31 - 1, 2**31, 2**32 - 1, 2**32,
              2**63, 2**64 - 1, 2**64, 2**16, 2**16 - 1]


def operand(rng, max_bits=200):
    if rng.random() < 0.3:
        v = rng.choice(BOUNDARIES)
    else:
        v = rng.getrandbits(rng.choice([4, 16, 30, 31, 33, 48, 64, 65, 100, max_bits]))
    return -v if rng.random() < 0.5 else v


def random_case(rng):
    op = rng.choice(sorted(OPS) + sorted(CONVERSIONS) * 3)
    a = operand(rng)
    b = operand(rng)
    if op == 'pow':
        a = operand(rng, 64)
        b = rng.randrange(0, 40)
    elif op in ('lshift', 'rshift'):
        b = rng.randrange(-2, 140)
    elif op in ('floordiv', 'mod', 'divmod') and rng.random() < 0.05:
        b = 0
    elif op == 'text':
        b = rng.randrange(2, 37)
    elif op == 'bytes':
        b = rng.randrange(0, 30 * 4)
    return op, a, b


def long_case(rng):
    """A long number and a base: random bits, or powers of the base and of
    ten near which whole chunks of digits are zeros or nines."""
    base = rng.choice([10, 10, 10, 2, 8, 16, 32] + list(range(2, 37)))
    kind = rng.randrange(4)
    if kind == 0:
        a = rng.getrandbits(rng.randrange(33, 12000))
    elif kind == 1:
        a = 10 ** rng.randrange(9, 1200) + rng.choice([-1, 0, 1, rng.getrandbits(40)])
    elif kind == 2:
        a = base ** rng.randrange(10, 800) - rng.choice([0, 1, base ** rng.randrange(1, 9)])
    else:
        a = base ** rng.randrange(10, 800) * rng.getrandbits(20)
    a = -a if rng.random() < 0.3 else a
    op = rng.choice(['text'] * 4 + ['add', 'sub', 'mul', 'floordiv', 'mod'])
    if op == 'text':
        return op, a, base
    # Operands of every length parity, down to one digit.
    b = rng.getrandbits(rng.choice([8, 16, 17, 32, 33, 48, rng.randrange(1, 9000)])) + 1
    b = -b if rng.random() < 0.3 else b
    return (op, b, a) if rng.random() < 0.5 and op in ('add', 'sub', 'mul') else (op, a, b)


def main():
    if sys.argv[1] == 'eval':
        for line in sys.stdin:
            op, a, b = line.split()
            print(result(op, int(a, 0), int(b, 0)))
    else:
        rng = random.Random(int(sys.argv[3]))
        make = long_case if sys.argv[1] == 'long' else random_case
        for _ in range(int(sys.argv[2])):
            op, a, b = make(rng)
            print(op, hex(a), hex(b), result(op, a, b))


main()
