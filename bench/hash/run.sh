#!/bin/sh
# SHA-1 and SHA-256 speed of the mbedTLS PSA hashes behind hashlib next to
# CPython's hashlib on the same amount of data, in 4 KiB updates.
# Usage: bench/hash/run.sh
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-bench/hash"
mkdir -p "$out"
g++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -O2 -I"$root" \
    "$root/bench/hash/bench_hash.cpp" -lmbedcrypto -o "$out/bench_hash"
for alg in sha1 sha256; do
    printf '%-7s mbedTLS: ' "$alg"
    "$out/bench_hash" "$alg" 64
    printf '%-7s CPython: ' "$alg"
    /usr/bin/python3 -c '
import hashlib, sys, time
alg, total = sys.argv[1], 64 << 20
chunk = bytes((i * 131 + 7) & 255 for i in range(4096))
start = time.perf_counter()
h = hashlib.new(alg)
for _ in range(total // len(chunk)):
    h.update(chunk)
d = h.digest()
s = time.perf_counter() - start
print("%.1f MB/s (%d MB, %.3f s, digest %s...)" % (total / s / 1e6, total >> 20, s, d[:2].hex()))
' "$alg"
done
