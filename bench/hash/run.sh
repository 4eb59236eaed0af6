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

# hashlib itself on the simulated board (the board starting is in the time),
# next to CPython running the same program.
ferrule="$root/build/ferrule"
if [ -x "$ferrule" ]; then
    cat > "$out/board_sha256.py" <<'PY'
import hashlib
chunk = bytes(4096)
h = hashlib.new("sha256")
for _ in range(4096):
    h.update(chunk)
print(4096 * 4096, h.digest()[:2].hex())
PY
    for who in board CPython; do
        start=$(date +%s.%N)
        if [ "$who" = board ]; then
            result=$("$ferrule" run "$out/board_sha256.py" 2>/dev/null)
        else
            result=$(/usr/bin/python3 "$out/board_sha256.py")
        fi
        end=$(date +%s.%N)
        printf 'hashlib sha256 %-7s %s\n' "$who:" "$(echo "$result $start $end" |
            awk '{printf "%.1f MB/s (%d bytes, %.3f s, digest %s)", $1 / ($4 - $3) / 1e6, $1, $4 - $3, $2}')"
    done
fi
