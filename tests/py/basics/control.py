# Control flow: loops with else, break and continue through try/finally,
# return from finally, nested loops, and with blocks.
def loop_else(items, stop):
    for v in items:
        if v == stop:
            result = "break at %d" % v
            break
    else:
        result = "no break"
    return result
print(loop_else([1, 2, 3], 2), loop_else([1, 2, 3], 9), loop_else([], 1))

n = 0
while n < 3:
    n += 1
else:
    print("while else", n)

log = []
def finally_paths():
    for i in range(4):
        try:
            if i == 1:
                continue
            if i == 3:
                return "returned %d" % i
            log.append(i)
        finally:
            log.append("f%d" % i)
print(finally_paths(), log)

def return_in_finally():
    try:
        return "try"
    finally:
        log.append("cleanup")
print(return_in_finally(), log[-1])

def break_cancels_return():
    for i in range(3):
        try:
            return "from try"
        finally:
            break
    return "after loop"
print(break_cancels_return())

def finally_overrides():
    try:
        raise ValueError("lost")
    finally:
        return "finally wins"
print(finally_overrides())

def nested(limit):
    found = []
    for i in range(limit):
        for j in range(limit):
            if j > i:
                break
            if (i + j) % 2:
                continue
            found.append((i, j))
    return found
print(nested(4))

class Manager:
    def __init__(self, name, swallow=False):
        self.name, self.swallow = name, swallow
    def __enter__(self):
        log.append("enter " + self.name)
        return self
    def __exit__(self, kind, value, tb):
        log.append("exit %s %s" % (self.name, kind.__name__ if kind else None))
        return self.swallow
log.clear()
with Manager("a") as m, Manager("b"):
    log.append("body " + m.name)
try:
    with Manager("c"):
        raise KeyError("k")
except KeyError:
    log.append("propagated")
with Manager("d", swallow=True):
    raise ValueError
def return_from_with():
    with Manager("e"):
        return "value"
print(return_from_with())
for i in range(3):
    with Manager("loop%d" % i):
        if i == 1:
            break
print(log)
x = 3
if x < 0:
    print("neg")
elif x == 0:
    print("zero")
elif x < 5:
    print("small")
else:
    print("big")
