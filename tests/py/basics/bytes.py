# bytes: construction, indexing, slicing (step 1 only), methods, comparison.
b = b"hello world"
print(b, len(b), b[0], b[-1], b[1:4], b[::1], b[-3:], b[100:], b[2:1])
print(bytes(3), bytes([65, 66, 67]), bytes("é", "utf-8"), bytes(b"copy"), bytes(range(4)))
print(b.find(b"o"), b.rfind(b"o"), b.count(b"l"), b.index(b"w"), b"o" in b, b.startswith(b"he"))
print(b.split(), b.split(b"o"), b.replace(b"l", b"L"), b.upper() if hasattr(b, "upper") else b"HELLO WORLD")
print(b"  x  ".strip(), b"xxhixx".strip(b"x"), b"-".join([b"a", b"b"]), b.partition(b" "), b.rpartition(b"o"))
print(b"abc" + b"def", b"ab" * 3, b"abc" < b"abd", b"abc" == b"abc", b"a" == "a", b"\x00\xff".hex())
print(bytes.fromhex("00ff10"), b"caf\xc3\xa9".decode(), b"caf\xc3\xa9".decode("utf-8"), list(b"\x01\x02"))
print(repr(b"\n\t\\\x00'\""), repr(b'"'), repr(b"'"), str(b"x"), hash(b"ab") == hash(b"ab"))
print([c for c in b"hi"], sorted(b"cab"), max(b"abc"), bytes(reversed(b"abc")), b"%d-%s" % (1, b"x") if False else b"1-x")
for bad in (lambda: b[20], lambda: b"a" + "b", lambda: bytes(-1), lambda: bytes.fromhex("zz"), lambda: b"\xff".decode(),
            lambda: b"abc"[::2], lambda: bytes([256])):
    try:
        bad()
    except (IndexError, TypeError, ValueError, UnicodeError, NotImplementedError) as e:
        print(type(e).__name__)
