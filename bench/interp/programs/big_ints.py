# Big integers: factorials, powers, division and conversion to text.
import sys
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)  # CPython limits long conversions by default
for rep in range(4):
    f = 1
    for i in range(2, 1500):
        f *= i
    digits = str(f)
    p = pow(3, 20000)
    q = p // 7 ** 500
    r = p % 1000000007
    fib_a, fib_b = 0, 1
    for _ in range(10000):
        fib_a, fib_b = fib_b, fib_a + fib_b
    print(len(digits), digits[:12], r, len(str(q)), fib_a % 1000000)
