# Loads builtins from its own globals, for a caller whose globals differ.
def f():
    return abs(-3), len("ab")


def g():
    return missing_here
