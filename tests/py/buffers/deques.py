# Deques: a full deque drops from the other end, or refuses with the
# overflow flag; maxlen 0 keeps nothing.
from collections import deque

d = deque((), 2)
for x in (1, 2, 3):
    d.append(x)
print(len(d), d.popleft(), d.popleft(), bool(d))

d = deque((1, 2), 2)
d.appendleft(0)
print(list(d))

strict = deque((), 2, 1)
strict.append(1)
strict.append(2)
for add in (strict.append, strict.appendleft):
    try:
        add(3)
    except IndexError as e:
        print("IndexError:", e)
print(list(strict), strict[0], strict[-1])
strict[1] = 20
print(strict.pop(), strict.pop())
for take in (strict.pop, strict.popleft):
    try:
        take()
    except IndexError as e:
        print("IndexError:", e)

none = deque((), 0)
none.append(1)
print(len(none), list(none))

ring = deque(range(5), 3)
ring.extend([5, 6])
print(list(ring), ring[1])
try:
    ring[3]
except IndexError:
    print("index out of range")
try:
    deque((), -1)
except ValueError:
    print("negative maxlen")
