"""Writes tests/py/modules/zlib_decompress.py: streams made by CPython's zlib
(every level, every strategy, the three containers, stored blocks, a large
output) and a table of damaged streams, embedded in a program that checks
zlib.decompress against the data it rebuilds itself.

Run with /usr/bin/python3 from anywhere; the expected output beside the
program is written by hand (the failure statuses are the decoder's own).
"""
import gzip
import pathlib
import zlib

# The program rebuilds its data with this generator, so the streams need
# not carry their contents.
DATA_SOURCE = '''
def lcg_bytes(seed, n, alphabet):
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = alphabet[(x >> 16) % len(alphabet)]
    return bytes(out)

def make_text(n):
    words = b"the of and to in is was that for on with as by at from this be".split()
    picks = lcg_bytes(1, n, bytes(range(len(words))))
    return b" ".join(words[i] for i in picks)

def make_data():
    return {
        "text": make_text(600),
        "noise": lcg_bytes(2, 700, bytes(range(256))),
        "long_run": b"ab" * 150000,
        "empty": b"",
    }
'''
namespace = {}
exec(DATA_SOURCE, namespace)
DATA = namespace["make_data"]()

STRATEGIES = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
              "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}


def compress(data, level=6, wbits=15, strategy="default"):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, STRATEGIES[strategy])
    return c.compress(data) + c.flush()


def streams():
    out = []
    for level in range(10):
        out.append((f"zlib level {level}", "text", 0, compress(DATA["text"], level)))
    for name in STRATEGIES:
        out.append((f"zlib {name}", "text", 15, compress(DATA["text"], 6, 15, name)))
        out.append((f"raw {name}", "text", -15, compress(DATA["text"], 6, -15, name)))
        out.append((f"gzip {name}", "text", 31, compress(DATA["text"], 6, 31, name)))
    out.append(("raw window 512", "text", -9, compress(DATA["text"], 9, -9)))
    out.append(("zlib stored noise", "noise", 0, compress(DATA["noise"], 0)))
    out.append(("zlib level 9 noise", "noise", 15, compress(DATA["noise"], 9)))
    out.append(("gzip module", "text", 16, gzip.compress(DATA["text"], mtime=0)))
    out.append(("raw empty", "empty", -15, compress(b"", 6, -15)))
    out.append(("gzip empty", "empty", 31, compress(b"", 6, 31)))
    out.append(("zlib long run", "long_run", 0, compress(DATA["long_run"], 9)))
    return out


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):  # data elements: first bit lowest
        self.bits += [(value >> i) & 1 for i in range(n)]
        return self

    def code(self, value, n):  # prefix codes: most significant bit first
        self.bits += [(value >> i) & 1 for i in reversed(range(n))]
        return self

    def fixed(self, symbol):
        if symbol < 144:
            return self.code(0x30 + symbol, 8)
        if symbol < 256:
            return self.code(0x190 + symbol - 144, 9)
        if symbol < 280:
            return self.code(symbol - 256, 7)
        return self.code(0xC0 + symbol - 280, 8)

    def data(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(b[i + j] << j for j in range(8)) for i in range(0, len(b), 8))


def fixed_block(*symbols_and_distances):
    w = Bits().put(1, 1).put(1, 2)
    for kind, value in symbols_and_distances:
        if kind == "lit":
            w.fixed(value)
        else:
            w.code(value, 5)
    return w.data()


def damaged():
    hello_z = zlib.compress(b"hello")
    hello_gz = gzip.compress(b"hello", mtime=0)
    oversubscribed = Bits().put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(0, 4)
    for _ in range(4):
        oversubscribed.put(1, 3)
    named = bytearray(b"\x1f\x8b\x08\x0a" + bytes(6)) + b"name\x00"
    crc = zlib.crc32(named) ^ 1
    named += bytes([crc & 0xFF, crc >> 8 & 0xFF]) + zlib.compress(b"hello")[2:-4]
    return [
        ("zlib check bits", 0, b"\x78\x9d\x03\x00"),
        ("zlib preset dictionary", 0, b"\x78\xbb\x00\x00\x00\x01\x03\x00"),
        ("gzip stream as zlib", 15, hello_gz),
        ("zlib stream as gzip", 31, hello_z),
        ("block type 3", -15, b"\x07"),
        ("stored LEN/NLEN disagree", -15, b"\x01\x05\x00\x00\x00xxxxx"),
        ("code-length code over-subscribed", -15, oversubscribed.data()),
        ("fixed length symbol 286", -15, fixed_block(("lit", 97), ("lit", 286))),
        ("distance before the output", -15, fixed_block(("lit", 97), ("lit", 257), ("dist", 1))),
        ("zlib cut short", 0, hello_z[:-1]),
        ("raw cut short", -15, zlib.compress(DATA["text"])[2:200]),
        ("empty input", 0, b""),
        ("zlib Adler-32", 0, hello_z[:-1] + bytes([hello_z[-1] ^ 1])),
        ("gzip CRC-32", 31, hello_gz[:-8] + bytes([hello_gz[-8] ^ 1]) + hello_gz[-7:]),
        ("gzip ISIZE", 31, hello_gz[:-4] + b"\x06\x00\x00\x00"),
        ("gzip header CRC", 31, bytes(named) + hello_gz[-8:]),
    ]


def literal(b, indent):
    chunks = [repr(b[i:i + 48]) for i in range(0, len(b), 48)] or ["b''"]
    return ("\n" + " " * indent).join(chunks)


def main():
    lines = ["# Generated by tests/unit/deflate/make_zlib_program.py from streams that",
             "# CPython's zlib made: do not edit by hand.",
             "import zlib", DATA_SOURCE.strip(), "", "DATA = make_data()", "", "STREAMS = ["]
    for name, data, wbits, stream in streams():
        lines.append(f"    ({name!r}, {data!r}, {wbits},")
        lines.append(f"     {literal(stream, 5)}),")
    lines += ["]", "", "DAMAGED = ["]
    for name, wbits, stream in damaged():
        lines.append(f"    ({name!r}, {wbits}, {literal(stream, 5)}),")
    lines += ["]", "", "# 4 MB of zeros: more than the heap holds.",
              f"TOO_LARGE = ({literal(zlib.compress(bytes(4 << 20), 9), 13)})", "",
              PROGRAM.strip(), ""]
    target = pathlib.Path(__file__).resolve().parents[2] / "py/modules/zlib_decompress.py"
    target.write_text("\n".join(lines))


PROGRAM = '''
for name, data, wbits, stream in STREAMS:
    out = zlib.decompress(stream, wbits)
    print(name, type(out).__name__, len(out), out == DATA[data])
out = None

for name, wbits, stream in DAMAGED:
    try:
        zlib.decompress(stream, wbits)
        print(name, "accepted")
    except ValueError as e:
        print(name, "ValueError", e.args)

# Keywords, other buffer types, trailing bytes left alone, and a bad argument.
hello = zlib.decompress(STREAMS[0][3], wbits=0)
print(zlib.decompress(data=memoryview(STREAMS[0][3] + b"tail"))[:20] == DATA["text"][:20])
out = zlib.decompress(bytearray(STREAMS[0][3]))
out.append(33)
out.extend(b"??")
print(len(out), out[-5:])
try:
    zlib.decompress(5)
except TypeError:
    print("TypeError")
out = None
try:
    zlib.decompress(TOO_LARGE)
except MemoryError:
    print("MemoryError")
print(zlib.decompress(STREAMS[0][3]) == DATA["text"])
'''

if __name__ == "__main__":
    main()
