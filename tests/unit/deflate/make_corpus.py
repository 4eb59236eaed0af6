"""Writes the decoder's test corpus to stdout: streams made by Python's zlib.

Each record: name, wbits (signed 32-bit), the stream, whether it decodes
(one byte, 1 or 0), the bytes it decodes to, and how many bytes of the stream
the decoder must consume (less than its length when other data follows it).
Strings and byte strings are a 32-bit little-endian length followed by the
bytes.  Damaged copies of the small streams come last, with the verdict of
Python's zlib on them.
"""
import random
import struct
import sys
import zlib


def datasets():
    rng = random.Random(1951)
    words = [bytes(rng.choice(b"etaoinshrdlucmfw") for _ in range(rng.randint(1, 9)))
             for _ in range(400)]
    text = b" ".join(rng.choice(words) for _ in range(40000))  # ~200 KB
    noise = rng.randbytes(100_000)
    far = rng.randbytes(20_000)
    return {
        "empty": b"",
        "one_byte": b"x",
        "run": b"a" * 300_000,                       # maximal matches
        "period3": b"abc" * 30_000,                  # overlapping copies
        "text": text,
        "noise": noise,                              # stored blocks
        "far": far + rng.randbytes(12_700) + far,    # distances near 32 KiB
    }


def compress(data, level=6, wbits=15, mem_level=8, strategy=zlib.Z_DEFAULT_STRATEGY,
             flush_every=0):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem_level, strategy)
    if not flush_every:
        return c.compress(data) + c.flush()
    out = b""
    for i in range(0, len(data), flush_every):
        out += c.compress(data[i:i + flush_every])
        out += c.flush(zlib.Z_FULL_FLUSH if i // flush_every % 2 else zlib.Z_SYNC_FLUSH)
    return out + c.flush()


def gzip_member(data, flags, extra=b"", name=b"", comment=b""):
    """A gzip member with the optional header fields chosen by hand."""
    head = bytes([0x1F, 0x8B, 8, flags]) + struct.pack("<I", 1234567) + bytes([0, 3])
    if flags & 0x04:
        head += struct.pack("<H", len(extra)) + extra
    if flags & 0x08:
        head += name + b"\0"
    if flags & 0x10:
        head += comment + b"\0"
    if flags & 0x02:
        head += struct.pack("<H", zlib.crc32(head) & 0xFFFF)
    body = compress(data, 9, -15)
    return head + body + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def records():
    sets = datasets()
    for name, data in sets.items():
        for level in range(10):
            for wbits in (-15, 15, 31):
                yield f"{name}/level{level}/wbits{wbits}", wbits, compress(data, level, wbits), data
    text = sets["text"]
    for strategy in ("Z_FILTERED", "Z_HUFFMAN_ONLY", "Z_RLE", "Z_FIXED"):
        yield f"text/{strategy}", 15, compress(text, 6, 15, strategy=getattr(zlib, strategy)), text
    yield "text/mem_level1", 15, compress(text, 9, 15, mem_level=1), text
    yield "text/window512", 9, compress(text, 9, 9), text
    yield "text/raw_window512", -9, compress(text, 9, -9), text
    yield "text/zlib_window512_wbits0", 0, compress(text, 9, 9), text
    yield "text/flushes", 31, compress(text, 6, 31, flush_every=1000), text
    yield "empty/flushes", -15, compress(b"", 6, -15, flush_every=1), b""
    yield "run/gzip_module_style", 31, zlib.compress(sets["run"], 9, 31), sets["run"]

    sample = text[:5000]
    for flags, label in ((0x08, "name"), (0x10, "comment"), (0x04, "extra"),
                         (0x02, "hcrc"), (0x1F, "all_fields")):
        yield (f"gzip/{label}", 31,
               gzip_member(sample, flags, extra=b"AB\x04\x00data" * 50, name=b"file.txt",
                           comment=b"a comment"),
               sample)
    yield "gzip/empty_fields", 31, gzip_member(b"", 0x1E, extra=b"", name=b"", comment=b""), b""

    # Data after the stream is left unconsumed.
    member = gzip_member(sample, 0x08, name=b"one")
    yield "trailing/gzip_members", 31, member + gzip_member(b"second", 0), sample, len(member)
    raw = compress(sample, 6, -15)
    yield "trailing/raw_garbage", -15, raw + b"\xff\x00junk", sample, len(raw)
    wrapped = compress(sample, 6, 15)
    yield "trailing/zlib_garbage", 15, wrapped + b"\x00", sample, len(wrapped)


def damaged(records):
    """Copies of the small streams with one to three bits flipped."""
    rng = random.Random(1950)
    for name, wbits, stream, data, *_ in records:
        if not stream or len(stream) > 4000 or len(data) > 60_000 or wbits not in (-15, 15, 31):
            continue
        for i in range(30):
            bad = bytearray(stream)
            for _ in range(rng.randint(1, 3)):
                bad[rng.randrange(len(bad))] ^= 1 << rng.randrange(8)
            bad = bytes(bad)
            d = zlib.decompressobj(wbits)
            try:
                out = d.decompress(bad)
            except zlib.error:
                out = None
            if out is not None and d.eof:
                yield f"{name}/damage{i}", wbits, bad, out, len(bad) - len(d.unused_data)
            else:
                yield f"{name}/damage{i}", wbits, bad, None


def put_bytes(out, b):
    out.write(struct.pack("<I", len(b)))
    out.write(b)


def main():
    out = sys.stdout.buffer
    good = list(records())
    for record in good + list(damaged(good)):
        name, wbits, stream, data = record[:4]
        consumed = record[4] if len(record) > 4 else len(stream)
        put_bytes(out, name.encode())
        out.write(struct.pack("<i", wbits))
        put_bytes(out, stream)
        out.write(bytes([data is not None]))
        put_bytes(out, data or b"")
        out.write(struct.pack("<I", consumed))


if __name__ == "__main__":
    main()
