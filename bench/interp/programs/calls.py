# Function calls: positional, keyword and default arguments, closures,
# bound methods and a shallow recursion.
def add(a, b):
    return a + b
def defaults(a, b=2, *, c=3):
    return a + b + c
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
def make_adder(k):
    def adder(x):
        return x + k
    return adder
class Acc:
    def __init__(self):
        self.total = 0
    def add(self, x):
        self.total += x
total = 0
inc = make_adder(1)
acc = Acc()
for i in range(300000):
    total = add(total, i)
    total += defaults(i, c=1)
    total = inc(total)
    acc.add(i)
total += fib(22)
print(total + acc.total)
