# json's lenient reading, its one syntax error on a table of malformed
# text, and its byte sources: each bad input raises, nothing is lost and
# the program goes on.
import io
import json


def attempt(f, *args, **kw):
    try:
        print(repr(f(*args, **kw)))
    except Exception as e:
        print(type(e).__name__, e)


# Commas and colons are optional; either bracket closes either container.
print(json.loads("[1 2 [3 4] {\"k\" \"v\"}]"), json.loads("{\"a\" 1 \"b\" 2}") == {"a": 1, "b": 2})
print(json.loads("[1, 2}"), json.loads("{\"k\": 1]"), json.loads("[,,1,,:2:]"), json.loads("{1: 2, null: true}"))
print(json.loads("[1, 2.5, -3e2, true, null]"), json.loads("[1 2.5 -3e2 true null]"))
print(json.loads("[1]\x00garbage"), repr(json.loads("\"\\q\\u0041\"")))

MALFORMED = [
    "", "   ", "[1] x", "[1", "{\"a\": 1", "\"abc", "\"ab\\", "]", "}", "[1]]", "tru", "True", "nul", "nulls",
    "[1, nonsense]", "-", "1.", ".5", "1e", "1-2", "--1", "1.2.3", "+1", "0x10", "\"\\u12\"", "\"\\u12g4\"",
    "\"\\u\"", "{\"a\" }", "{\"a\"]", "{[1]: 2}", "{{}: 2}", "@", "[1] [2]", "1 2", "'single'", "[1,]x",
    "{\"k\": {\"a\"}, \"b\": 1}", "[{\"k\"]]", "\"\\", "[\"a\x00\"]", "[1\x00]",
]
for text in MALFORMED:
    try:
        print(repr(text), json.loads(text))
    except ValueError as e:
        print(repr(text), type(e).__name__, e)

# Lone surrogate halves become U+FFFD; pairs join; raw bytes must be UTF-8.
for text in ("\"\\ud800\"", "\"\\udc00x\"", "\"\\ud800\\ud800\\udc00\"", "\"\\ud83d\\n\"", "\"\\ud83d\\ude00\""):
    value = json.loads(text)
    print(repr(text), value.encode(), len(value))
attempt(json.loads, b"\"\xff\"")
attempt(json.loads, b"[\"\xc3\"]")
attempt(json.loads, 5)
attempt(json.loads, None)

# load reads one value and leaves the rest; loads demands only white space.
s = io.StringIO("[1, 2] tail")
print(json.load(s), repr(s.read()))
attempt(json.loads, "[1, 2] tail")
s = io.BytesIO(b"{\"a\": 1} {\"b\": 2}")
print(json.load(s), json.load(s))
attempt(json.load, io.BytesIO(b""))
attempt(json.load, 5)


# Objects with only readinto: read in 64-byte chunks into a buffer they may
# keep; None is "would block", a count beyond the buffer is the whole
# buffer, and one below zero the end of the input.
class Reader:
    def __init__(self, data, answer=None):
        self.data, self.answer, self.kept = data, answer, []

    def readinto(self, buf):
        self.kept.append(buf)
        n = min(len(buf), len(self.data))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        return n if self.answer is None else self.answer


r = Reader(b"[\"" + b"x" * 100 + b"\"] rest")
print(len(json.load(r)[0]), len(r.kept), len(r.kept[0]))
r.kept[0][0] = 0  # the kept buffer is still safe to use
attempt(json.load, Reader(b"[1]", answer="3"))
attempt(json.load, Reader(b"[1]", answer=-1))
attempt(json.load, Reader(b"[1]" + b" " * 61, answer=1000))


class Blocking:
    def readinto(self, buf):
        return None


attempt(json.load, Blocking())

# dumps: separators are two str objects.
print(json.dumps([1, {"a": 2}], separators=(",", ":")))
attempt(json.dumps, [1], separators=(",",))
attempt(json.dumps, [1], separators=(",", 1))
attempt(json.dumps, [1], separators=5)
attempt(json.dump, [1], 5)
attempt(json.dumps, {1, 2})
loop = []
loop.append(loop)
attempt(json.dumps, loop)
print(json.dumps(json.loads("[" * 200 + "]" * 200))[:10])
