"""msgpack against Debian's python3-msgpack: bytes made by the reference
packer unpack on the board to the same values, and what the board packs
unpacks in the reference to the same values again.  Floats are chosen
exact in the board's single precision; the board packs ints of the small
int range only, so larger ones go one way (reference to board)."""
import subprocess

import msgpack

from conftest import FERRULE

EXT = msgpack.ExtType

# Values the board unpacks and packs back.
ROUND_TRIP = [
    0, 1, 127, 128, 255, 256, 65535, 65536, -1, -31, -32, -33, -128, -129, -32768, -32769,
    2**30 - 1, -2**30,
    "", "a", "x" * 31, "x" * 32, "y" * 255, "y" * 256, "z" * 65536, "héllo wörld ✓ 😀", "é" * 40000,
    b"", b"\x00\xff", b"b" * 255, b"b" * 256, b"c" * 70000,
    None, True, False,
    1.5, -0.25, 0.0, 1024.0, float("inf"), float("-inf"),
    [], [1, [2, [3, []]]], list(range(15)), list(range(16)), list(range(300)), [7] * 65536,
    {}, {"k": "v"}, {1: {2: {3: None}}}, {str(i): i for i in range(15)}, {str(i): i for i in range(16)},
    {i: [i] for i in range(300)},
    EXT(0, b""), EXT(5, b"a"), EXT(5, b"ab"), EXT(5, b"abc"), EXT(5, b"abcd"), EXT(127, b"x" * 8),
    EXT(1, b"x" * 16), EXT(2, b"x" * 17), EXT(3, b"x" * 256), EXT(4, b"x" * 65536),
    [None, {"list": [1.5, b"\x01"], "ext": EXT(9, b"z")}, "end"],
]

# Values the board unpacks but cannot pack (ints beyond the small range),
# and float64 data it narrows.
ONE_WAY = [2**30, 2**31, 2**32 - 1, 2**32, 2**63, 2**64 - 1, -2**30 - 1, -2**31, -2**63]


def as_expression(data):
    """A Python expression for the bytes, runs of one byte written as a
    repetition, so that long vectors stay small in the program's source."""
    parts, i = [], 0
    while i < len(data):
        j = i
        while j < len(data) and data[j] == data[i]:
            j += 1
        if j - i >= 16:
            parts.append(f"{bytes([data[i]])!r} * {j - i}")
            i = j
            continue
        k = i
        while k < len(data) and (k + 16 > len(data) or len(set(data[k:k + 16])) > 1):
            k += 1
        parts.append(f"bytes.fromhex({data[i:k].hex()!r})")
        i = k
    return " + ".join(parts) or "b''"


def write_vectors(data_list):
    return "VECTORS = [\n" + "".join(f"    {as_expression(d)},\n" for d in data_list) + "]\n"


def run_program(tmp_path, source):
    prog = tmp_path / "prog.py"
    prog.write_text(source)
    done = subprocess.run([FERRULE, "run", str(prog)], stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-2000:]
    return done.stdout.decode().splitlines()


BOARD_PROGRAM = """
import gc, io, msgpack
for i in range(len(VECTORS)):
    value = msgpack.unpack(io.BytesIO(VECTORS[i]))
    VECTORS[i] = None
    out = io.BytesIO()
    try:
        msgpack.pack(value, out)
        value = out.getvalue()
        out = None
        # In pieces: the hex of a large value at once would not fit the heap.
        for start in range(0, len(value), 2048):
            print(value[start:start + 2048].hex(), end="")
        print()
    except ValueError as e:
        print("ValueError", e, repr(value))
    value = None
    gc.collect()
"""


def test_reference_bytes_round_trip_through_the_board(tmp_path):
    encodings = []
    for value in ROUND_TRIP:
        encodings.append((value, msgpack.packb(value, use_bin_type=True)))
        if isinstance(value, float):
            encodings.append((value, msgpack.packb(value, use_single_float=True)))
    lines = run_program(tmp_path, write_vectors([data for _, data in encodings]) + BOARD_PROGRAM)
    assert len(lines) == len(encodings)
    for (value, data), line in zip(encodings, lines):
        back = msgpack.unpackb(bytes.fromhex(line), raw=False, strict_map_key=False)
        assert back == value, (data[:40], line[:80])


def test_large_ints_unpack_and_refuse_to_pack(tmp_path):
    data = [msgpack.packb(v) for v in ONE_WAY] + [msgpack.packb(0.1), msgpack.packb(1e300)]
    lines = run_program(tmp_path, write_vectors(data) + BOARD_PROGRAM)
    expected = [f"ValueError no default packer {v!r}" for v in ONE_WAY]
    assert lines[:len(ONE_WAY)] == expected
    # 0.1 narrowed to single precision; 1e300 overflows it to infinity.
    assert abs(msgpack.unpackb(bytes.fromhex(lines[-2])) - 0.1) < 1e-7
    assert msgpack.unpackb(bytes.fromhex(lines[-1])) == float("inf")


def test_board_bytes_unpack_in_the_reference(tmp_path):
    # The board's own encodings (smallest header forms, float32) are valid
    # MessagePack: the reference reads them as the same values.
    source = """
import io, msgpack
values = [0, -31, -32, 127, 128, -129, 40000, -40000, 2**30 - 1, "s" * 31, "s" * 32, b"b" * 300,
          1.5, None, True, (1, 2), [[], {}], {"a": [1, {"b": None}]}, msgpack.ExtType(5, b"abc"),
          msgpack.ExtType(-1, b"\\x00\\x00\\x00\\x01"), bytearray(b"xy"), memoryview(b"mv")]
for v in values:
    out = io.BytesIO()
    msgpack.pack(v, out)
    print(out.getvalue().hex())
"""
    lines = run_program(tmp_path, source)
    got = [msgpack.unpackb(bytes.fromhex(line), raw=False, timestamp=0) for line in lines]
    assert got[:18] == [0, -31, -32, 127, 128, -129, 40000, -40000, 2**30 - 1, "s" * 31, "s" * 32, b"b" * 300,
                        1.5, None, True, [1, 2], [[], {}], {"a": [1, {"b": None}]}]
    assert got[18] == EXT(5, b"abc")
    assert got[19] == msgpack.Timestamp(1)
    assert got[20:] == [b"xy", b"mv"]
