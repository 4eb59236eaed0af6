# Closures: captured cells, nonlocal, late binding, closures over loop
# variables, and closures kept alive after their frame ends.
def account(balance):
    def deposit(amount):
        nonlocal balance
        balance += amount
        return balance
    def withdraw(amount):
        nonlocal balance
        if amount > balance:
            return "refused"
        balance -= amount
        return balance
    return deposit, withdraw
dep1, wd1 = account(0)
dep2, wd2 = account(100)
print(dep1(5), wd1(10), wd1(3), dep2(1), wd2(50), dep1(0))

def makers():
    return [lambda: i for i in range(3)], [lambda i=i: i for i in range(3)]
late, early = makers()
print([f() for f in late], [f() for f in early])

def outer():
    a = 1
    def middle():
        b = 2
        def inner():
            return a + b
        return inner
    return middle()
print(outer()())

def shared():
    value = []
    def add(x):
        value.append(x)
    def get():
        return list(value)
    return add, get
add, get = shared()
add(1); add(2)
print(get())

def rebinding():
    x = "before"
    def show():
        return x
    x = "after"
    return show()
print(rebinding())

def unbound():
    def use():
        return y
    try:
        use()
    except NameError as e:
        print("NameError", e)
    y = 1
    return use()
print(unbound())

def make_adders(n):
    return [(lambda k: lambda x: x + k)(k) for k in range(n)]
print([f(10) for f in make_adders(4)])

def gen_closure():
    total = 0
    def acc():
        nonlocal total
        while True:
            v = yield total
            total += v
    g = acc()
    next(g)
    return g, lambda: total
g, peek = gen_closure()
g.send(3); g.send(4)
print(peek())

class Holder:
    factor = 3
    def scaled(self, items):
        f = self.factor
        return [x * f for x in items]
print(Holder().scaled([1, 2]))
