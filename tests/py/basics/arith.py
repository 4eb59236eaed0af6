# Integer arithmetic, small and big, with Python's rounding rules.
cases = [
    (7 + 5, 7 - 12, 6 * 7),
    (7 // 2, -7 // 2, 7 // -2, -7 // -2),
    (7 % 3, -7 % 3, 7 % -3, -7 % -3),
    (divmod(17, 5), divmod(-17, 5)),
    (2 ** 10, 2 ** 0, (-3) ** 3),
    (0x0F & 0x3C, 0x0F | 0x30, 0x0F ^ 0xFF, ~5, 1 << 20, -256 >> 3),
    (1 < 2 < 3, 3 < 2, 1 == 1.0, 5 != 5),
    (abs(-9), max(3, 9, 4), min(3, 9, 4), sum([1, 2, 3, 4])),
]
for case in cases:
    print(case)

# Past the small-int range and back.
big = 2 ** 100
print(big, big + 1, big * big)
print(big // 3, big % 7, -big // 7)
print((big + 5) - big, big >> 90, 1 << 70)
print(2 ** 30, 2 ** 31 - 1, -(2 ** 31), 2 ** 62 * 4)
print(int("123456789012345678901234567890") * 3)
print(hex(255), oct(8), bin(5), int("ff", 16), int("-42"))
print(True + True, 3 * False)
