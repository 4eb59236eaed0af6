# Generators: yield, send, yield from, expressions, early close.
def countdown(n):
    while n > 0:
        yield n
        n -= 1
    return "liftoff"

print(list(countdown(5)))

def echo():
    received = []
    while True:
        value = yield len(received)
        if value is None:
            return received
        received.append(value)

g = echo()
print(next(g), g.send("a"), g.send("b"))
try:
    next(g)
except StopIteration as stop:
    print("returned", stop.value)

def chain(*iterables):
    for it in iterables:
        result = yield from it
    return result

print(list(chain([1, 2], "ab", countdown(2))))
squares = (n * n for n in range(6))
print(sum(squares), sum(n for n in range(4)))

def cleanup():
    try:
        yield 1
        yield 2
    finally:
        print("cleaned up")

c = cleanup()
print(next(c))
c.close()
it = iter([10, 20])
print(next(it), next(it))
print(sorted(countdown(3)), any(n > 4 for n in countdown(5)), all([]))
