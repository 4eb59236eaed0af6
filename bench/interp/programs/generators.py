# Generators and comprehensions: pipelines of generator expressions, list,
# dict and set comprehensions, yield from.
def numbers(n):
    for i in range(n):
        yield i
def evens(seq):
    for v in seq:
        if v % 2 == 0:
            yield v
def chained(n):
    yield from numbers(n)
    yield from numbers(n)
total = sum(v * v for v in evens(numbers(1000000)))
squares = [i * i for i in range(20000)]
table = {i: i % 17 for i in range(20000)}
distinct = {v % 101 for v in squares}
pairs = sum(1 for _ in chained(500000))
print(total, len(squares), sum(table.values()), len(distinct), pairs)
