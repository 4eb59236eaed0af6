#!/bin/sh
# Interpreter speed against CPython: the programs in bench/interp/programs
# run under an optimised simulator build and under /usr/bin/python3.
# Usage: bench/interp/run.sh [RUNS]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-bench/interp"
cmake -G Ninja -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" --target ferrule >/dev/null
/usr/bin/python3 "$root/bench/interp/bench.py" "$out/ferrule" "$@"
