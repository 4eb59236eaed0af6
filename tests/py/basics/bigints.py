# Integers across the small-int boundary (31 bits) and big integers.
edge = 2 ** 30
print(-(-edge), 1073741823 + 1, 46341 * 46341, -edge - 1, type(edge - 1 + 1).__name__)
print(1 << 31, 1 >> 100, -1 >> 100, -5 >> 1, 2 ** -1, 0 ** 0, 7 // -2, 7 % -2)
big = 3 ** 100
print(big, -big, big + 1 - 1 == big, big // 3 ** 99, big % 1000, divmod(-big, 10 ** 20))
print(big * big, (big * big) // big == big, big ** 2 == big * big, pow(2, 100) - 1)
print(big > 2 ** 158, big < 2 ** 159, -big < -2 ** 158, big == 3 ** 100, big != big + 1)
print(big & 0xFFFF, big | 1, big ^ big, ~big, -big & 0xFF, big >> 150, (big << 10) >> 10 == big)
print(abs(-big) == big, int(str(big)) == big, int("-" + str(big)) == -big, bool(big), bool(big - big))
print(hex(2 ** 64), oct(2 ** 40), bin(2 ** 33 + 1), int("1" * 40, 2), int("zz" * 8, 36))
print(int("0x_ff", 0) if False else int("0xff", 16), int("  -0o17 ", 0), int("1_000", 10), int(" 42 "))
print((2 ** 100).bit_length(), (-1).bit_length(), (0).bit_length(), True.bit_length(), (255).bit_length())
print((1024).to_bytes(2, "big"), (2 ** 70).to_bytes(9, "little"), int.from_bytes(b"\x01\x00\x00\x00\x00\x00\x00\x00\x00", "little"))
print(int.from_bytes(b"\xff\xff", "big"), int.from_bytes(b"", "big"), (5).to_bytes(1, "big"))
print(round(25, -1), round(35, -1), round(-25, -1), round(12345, -2), round(big, -47), round(7, 2))
print(hash(big) == hash(3 ** 100), hash(2 ** 40) == hash(2.0 ** 40), {2 ** 64: 1}[2 ** 64], 2 ** 64 in {2.0 ** 64})
print(float(big) > 5e47, int(1e20) == 100000002004087734272, 10 ** 40 // 7 ** 20, (-7) ** 21)
print(sum(range(100000)), sum([2 ** 60] * 4), max(2 ** 65, 2 ** 64, 3), sorted([2 ** 40, -5, 2 ** 33]))
print("%d %x %o %X" % (2 ** 40, 2 ** 40, 2 ** 40, 255 * 2 ** 32), "{:,}".format(10 ** 12), "{:_b}".format(2 ** 9))
print(str(10 ** 50)[:10], len(str(7 ** 500)), 7 ** 500 % 1000003, 2 ** 1000 // 2 ** 998)
for bad in (lambda: 1 // 0, lambda: big % 0, lambda: divmod(big, 0), lambda: 1 << -1, lambda: big >> -3,
            lambda: int("12a"), lambda: int("1", 99), lambda: (256).to_bytes(1, "big"),
            lambda: int(float("inf")), lambda: int(float("nan"))):
    try:
        bad()
    except (ZeroDivisionError, ValueError, OverflowError) as e:
        print(type(e).__name__, e)
# Conversion to text around the digit-group boundaries, in every base and
# with separators.
for v in (0, 9, 10, 9999, 10000, 65535, 65536, 10**8, 10**8 - 1, 2**64, -(2**64) + 1, 10**40, -(7**77)):
    print(str(v), hex(v), oct(v), bin(v)[-20:], "{:,}".format(v), "{:_x}".format(v), "{:_b}".format(v)[-25:])
# Long numbers: many division sweeps; grouping and power-of-two bases far
# from the lowest digits.
for v in (3 ** 3000, -(10 ** 45) - 1, 2 ** 130 - 1, 7 ** 90, 10 ** 64):
    t = str(v)
    print(len(t), t[:15], t[-15:], "{:,}".format(v)[:30], "{:_x}".format(v)[:30], oct(v)[-20:], bin(v)[:30])
