# The generator protocol's edges: return values, send before start, throw,
# close (caught, ignored), pend_throw, re-entry, yield from delegation of
# send/throw/return, StopIteration inside a generator.
def five():
    return 5
    yield
g = five()
try:
    next(g)
except StopIteration as e:
    print("value", e.value)
try:
    next(g)
except StopIteration as e:
    print("again", e.value, e.args)

def echo():
    got = yield "first"
    while True:
        got = yield got
g = echo()
try:
    g.send(1)
except TypeError as e:
    print("TypeError", e)
print(g.send(None), g.send(2), g.send("x"))

def catcher():
    while True:
        try:
            yield "waiting"
        except ValueError as e:
            yield "caught " + str(e)
g = catcher()
next(g)
print(g.throw(ValueError("boom")), next(g), g.throw(ValueError, ValueError("two")))
try:
    g.throw(KeyError("k"))
except KeyError as e:
    print("KeyError escaped", e)
print(list(g), next(g, "done") if False else "finished")

def stubborn():
    try:
        yield 1
    except GeneratorExit:
        yield "refuses"
g = stubborn()
next(g)
try:
    g.close()
except RuntimeError as e:
    print("RuntimeError", e)

def polite():
    try:
        yield 1
    finally:
        print("polite cleanup")
g = polite()
next(g)
print(g.close(), g.close())

def reentrant():
    yield next(me)
me = reentrant()
try:
    next(me)
except ValueError as e:
    print("ValueError", e)

def inner():
    x = yield "inner ready"
    try:
        yield "inner got %s" % x
    except KeyError:
        yield "inner caught"
    return "inner result"
def outer():
    result = yield from inner()
    yield "outer got " + result
g = outer()
print(next(g), g.send(7), g.throw(KeyError), next(g))

def leaks_stop():
    yield 1
    raise StopIteration("inside")
try:
    list(leaks_stop())
except RuntimeError as e:
    print("RuntimeError", e)

def counter():
    n = 0
    while True:
        n += 1
        yield n
c = counter()
print([next(c) for _ in range(3)], type(c).__name__, c.__next__())
def gen_in_class():
    class Box:
        def __iter__(self):
            yield from (1, 2)
    return list(Box()), sum(Box())
print(gen_in_class())
