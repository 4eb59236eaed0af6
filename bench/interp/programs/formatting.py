# String formatting: %-formatting, str.format and f-strings.
out = 0
for i in range(200000):
    a = "%d:%5s|%x" % (i, "ab", i)
    b = "{}-{:>6}-{:04d}".format(i, "cd", i % 1000)
    c = f"{i}/{i * 2:08d}/{'e'}"
    out += len(a) + len(b) + len(c)
print(out, a, b, c)
