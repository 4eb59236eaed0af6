#!/bin/sh
# Decoding speed of the DEFLATE kit next to CPython's zlib.decompress on the
# same streams, built like the simulator (32-bit).  Usage: bench/deflate/run.sh
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-bench/deflate"
mkdir -p "$out"
g++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -O2 -I"$root" \
    "$root"/lib/deflate/*.cpp "$root/bench/deflate/bench_deflate.cpp" -o "$out/bench_deflate"
/usr/bin/python3 - "$out" <<'PY'
import random, sys, zlib
out = sys.argv[1]
rng = random.Random(7)
words = [bytes(rng.choice(b"etaoinshrdlu") for _ in range(rng.randint(2, 8))) for _ in range(500)]
text = b" ".join(rng.choice(words) for _ in range(400_000))
streams = {"text_level6": zlib.compress(text, 6), "text_level1": zlib.compress(text, 1),
           "noise_level6": zlib.compress(rng.randbytes(2_000_000), 6),
           "run_level9": zlib.compress(b"ab" * 1_000_000, 9)}
for name, data in streams.items():
    open(f"{out}/{name}.z", "wb").write(data)
PY
for name in text_level6 text_level1 noise_level6 run_level9; do
    printf '%-14s kit:     ' "$name"
    "$out/bench_deflate" "$out/$name.z" 15 10
    printf '%-14s CPython: ' "$name"
    /usr/bin/python3 -c '
import sys, time, zlib
data = open(sys.argv[1], "rb").read()
start = time.perf_counter()
for _ in range(10):
    n = len(zlib.decompress(data))
s = time.perf_counter() - start
print("%.1f MB/s of output (%d bytes, 10 runs, %.3f s)" % (n * 10 / s / 1e6, n, s))
' "$out/$name.z"
done

# The same through zlib.decompress on the simulated board (heap growth and
# the bytearray hand-over included; the board starting and compiling the
# program are in the time too), next to CPython running the program.
ferrule="$root/build/ferrule"
if [ -x "$ferrule" ]; then
    /usr/bin/python3 - "$out" <<'PY'
import random, sys, zlib
out = sys.argv[1]
rng = random.Random(7)
words = [bytes(rng.choice(b"etaoinshrdlu") for _ in range(rng.randint(2, 8))) for _ in range(500)]
text = b" ".join(rng.choice(words) for _ in range(100_000))[:400_000]
with open(f"{out}/board_decompress.py", "w") as f:
    f.write(f"import zlib\ns = {zlib.compress(text, 6)!r}\n"
            "for _ in range(20):\n    n = len(zlib.decompress(s))\nprint(n * 20)\n")
PY
    for who in board CPython; do
        start=$(date +%s.%N)
        if [ "$who" = board ]; then
            bytes=$("$ferrule" run "$out/board_decompress.py" 2>/dev/null)
        else
            bytes=$(/usr/bin/python3 "$out/board_decompress.py")
        fi
        end=$(date +%s.%N)
        printf 'zlib.decompress %-7s %s\n' "$who:" "$(echo "$bytes $start $end" |
            awk '{printf "%.1f MB/s of output (%d bytes, %.3f s)", $1 / ($3 - $2) / 1e6, $1, $3 - $2}')"
    done
fi
