# Functions: defaults, variable arguments, keywords, closures, recursion.
def greet(name, greeting="Hello", *rest, sep=", ", **extra):
    return greeting + sep + name + str(rest) + str(sorted(extra.items()))

print(greet("Ann"))
print(greet("Bob", "Hi", 1, 2, sep="; ", k=3, a=4))
print(greet(*["Cy", "Yo"], **{"sep": "! "}))

def make_counter(start):
    count = start
    def step(by=1):
        nonlocal count
        count += by
        return count
    return step

c = make_counter(10)
c()
print(c(), c(5))
adders = [lambda x, n=n: x + n for n in range(3)]
print([f(10) for f in adders])

def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)

print([fib(i) for i in range(15)])

def outer():
    x = "outer"
    def middle():
        def inner():
            return x
        return inner()
    return middle()

print(outer())
total = 0
def add_global(n):
    global total
    total += n

for i in range(5):
    add_global(i)
print(total)
try:
    greet()
except TypeError:
    print("TypeError for a missing argument")
