# Strings: building, slicing, searching and formatting.
s = "Hello, world"
print(s, len(s), s[0], s[-1], s[7:], s[:5], s[-5:-1])
print(s.upper(), s.lower(), s.find("o"), s.find("z"), s.count("l"))
print(s.replace("l", "L"), s.startswith("Hell"), s.endswith("x"))
print(s.split(", "), "a,b,,c".split(","), "  pad  ".strip() + "|")
print("-".join(["x", "y", "z"]), "ab" * 3, "b" in "abc", "d" not in "abc")
print("%d items at %s: %5.1f%%" % (3, "home", 12.5))
print("{} + {} = {}".format(1, 2, 3), "{0}{1}{0}".format("a", "b"))
name = "board"
print(f"name={name!r} len={len(name)} upper={name.upper()}")
print(repr("it's"), repr('say "hi"'), repr("tab\there\n"))
print(str(42) + str(None), ord("A"), chr(97), "abc" < "abd")
print("caf\u00e9", len("caf\u00e9"), "x".isalpha(), "12".isdigit())
words = "the quick brown fox".split()
print(sorted(words), [w[0].upper() + w[1:] for w in words])
print(b"bytes" + b"!", b"abc"[1], list(b"hi"), "\u00e9".encode())
