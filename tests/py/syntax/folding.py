# Constant expressions fold while compiling, except powers and shifts whose
# result would be huge: those are computed only if the code runs, so this
# module compiles at once.
def never_called():
    return 7 ** 70000000000000000053648, 1 << 10**30, (-3) ** 10**9, 77 ** 7000000 ** 3


print("compiled")
print(2 ** 100, 1 << 100, -(2 ** 64), (-2) ** 3, 2 ** -1, 10 ** 0, 0 ** 0)
print(2 ** 4097 == 2 ** 4096 * 2, len(str(3 ** 3000)), (1 << 5000) >> 4999)
print(1 ** 1000000000000, (-1) ** 1000001, 0 ** 12345678901234567890)
x = 2
print(x ** 10, 2 ** x ** 3, -2 ** 2, (-2) ** 2)
