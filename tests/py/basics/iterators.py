# Iterator builtins, isinstance on bool, super() and imports of built-in modules.
import sys
import errno

for i, c in enumerate("ab", 1):
    print(i, c)
print(list(zip([1, 2, 3], "xy")))
print(list(map(lambda a, b: a * b, [1, 2, 3], [4, 5])))
print(list(filter(None, [0, 1, "", "a", [], [0]])))
print(list(reversed([1, 2, 3])), list(reversed(range(3))))
print(isinstance(True, int), issubclass(bool, int), isinstance(1, bool))
print(True + True, True * 3)


class Base:
    def greet(self):
        return "base"


class Derived(Base):
    def greet(self):
        return super().greet() + "+derived"


print(Derived().greet())
print(errno.ENOENT, sys.__name__)
