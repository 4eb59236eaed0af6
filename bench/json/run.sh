#!/bin/sh
# json dumps/loads throughput on the simulated board against CPython in the
# same run, with the firmware built optimised (32-bit, as the simulator).
# Usage: bench/json/run.sh
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-bench/json"
cmake -G Ninja -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" --target ferrule -j 6 >/dev/null
board=$("$out/ferrule" run "$root/bench/json/bench_json.py" 2>/dev/null)
cpython=$(/usr/bin/python3 "$root/bench/json/bench_json.py")
echo "$board" | awk -v cpy="$cpython" '
    BEGIN { n = split(cpy, lines, "\n"); for (i = 1; i <= n; i++) { split(lines[i], f, " "); ref[f[1]] = f[2] } }
    $1 == "document" { print "json document:", $2, "bytes"; next }
    { printf "%-16s board %10.1f KB/s   CPython %10.1f KB/s   ratio %.3f\n", $1, $2, ref[$1], $2 / ref[$1] }'
