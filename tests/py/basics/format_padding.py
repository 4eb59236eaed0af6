# Padding layouts of ints, floats and text under % and str.format: fill, alignment,
# zero fill (which '-' and an explicit fill override), sign and grouping.
vals = [0, 7, -7, 12345, -12345, 255, -256, 1073741823, -1073741824, 2**40, -2**40]
pcts = ["%d", "%5d", "%-5d", "%05d", "%-05d", "%x", "%6X", "%-6x", "%06x", "%.1d", "%1d", "%0d", "%.3d", "%+d", "% d", "%#x", "%*d", "%o"]
for v in vals:
    row = []
    for f in pcts:
        row.append(f % ((7, v) if "*" in f else v))
    print("|".join(row))
specs = ["", "5", "<5", ">5", "05", "*>7", "x", "08x", "<06", "=6", "^6", "+5", ",", "_x", "010,", "X", "b", "#x", "1"]
for v in vals:
    print("|".join(("{:" + s + "}").format(v) for s in specs), "{} {!r} {}".format(v, v, True), f"{v}/{v*2:08d}/{-v:x}")
print(repr("%05s" % "ab"), repr("%-05s" % "ab"), repr("%-08.2f" % 1.5), repr("%-05d" % -7), repr(("{:"+"<06"+"}").format(7)), repr(("{:"+"<06"+"}").format(-7)),repr(("{:"+"^06"+"}").format(7)), repr(("{:"+"<08"+"}").format(1.5)), repr(("{:"+"<05"+"}").format("ab")), repr(("{:"+"*<06"+"}").format(7)), repr(("{:"+">06"+"}").format(7)), repr(("{:"+">06"+"}").format(-7)))
print(repr("%05c" % "a"), repr("%-*d|" % (-6, 5)), repr("%*d|" % (-6, 5)), repr("%0*d" % (-6, 5)), repr("%05r" % 3), repr(b"%05s" % b"ab"), repr("%-+05d" % 3), repr("%05.1f" % -2.5), repr("%-05x" % 255))
for s in [">010,", "010,", "=010,", "<010,", "^010_", "*>10,", "=+09,", "<09_x", ">09.2f", "010,.1f", "<010,.1f", "=010,.1f"]:
    print(s, repr(("{:" + s + "}").format(1234)), repr(("{:" + s + "}").format(-1234.5)) if "x" not in s else "")
# Results that outgrow the formatter's first buffer, one piece at a time or all at once.
for n in [126, 127, 128, 129, 300]:
    t = "%s|%s" % ("a" * n, "b" * n)
    u = "{}{:>{w}}{}".format("c" * n, "d", "é" * n, w=n)
    v = "%r" % ("e" * n,)
    print(n, len(t), len(u), len(v), t[n - 2:n + 3], u[-n - 2:-n + 1], v[:3] + v[-3:], hash(t) == hash("a" * n + "|" + "b" * n))
print("%s" % "", "{}".format(""), repr("%s%s" % ("ab", "c")), "ab" + "c" == ("%s%s" % ("ab", "c")))
