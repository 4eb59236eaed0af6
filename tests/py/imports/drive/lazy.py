def __getattr__(name):
    return "lazy " + name
REAL = 1
