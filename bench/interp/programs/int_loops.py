# Small-integer arithmetic in nested loops: a sieve, a gcd sweep and
# bit twiddling.
n = 100000
sieve = [True] * n
sieve[0] = sieve[1] = False
i = 2
while i * i < n:
    if sieve[i]:
        for j in range(i * i, n, i):
            sieve[j] = False
    i += 1
primes = sum(1 for v in sieve if v)
def gcd(a, b):
    while b:
        a, b = b, a % b
    return a
g = 0
for a in range(1, 1200):
    for b in range(1, 100):
        g += gcd(a, b)
bits = 0
for k in range(600000):
    bits ^= (k << 3) & 0xFFFF | (k >> 2)
print(primes, g, bits)
