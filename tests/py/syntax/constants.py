# Constants that compare equal but are different objects or types keep
# their own entries in the module's constant table.
def show(*values):
    for v in values:
        print(repr(v), type(v).__name__, end="; ")
    print()


show(0.0, -0.0)
show(-0.0, 0.0)
show(1, 1.0, True)
show(True, 1.0, 1)
show(10**20, 1e20, 100000000000000000000.0)
show(1e20, 10**20)
show((1, 2), (1.0, 2.0), (True, 2))
show((0.0,), (-0.0,))
show(1j, 1j, 1.0)
show(2.5, 2.5)
show(b"ab", "ab", b"ab")
show(2**40, 2**40, 2.0**10)


def inner(x=-0.0, y=0.0, z=1.0):
    return x, y, z, 1, 0.0, -0.0


show(*inner())
show(-0.0 == 0.0, 1 == 1.0 == True)
