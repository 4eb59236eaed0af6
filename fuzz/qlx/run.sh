#!/bin/sh
# Builds the compiled-module loader's libFuzzer target into
# <build-dir>/fuzz_qlx (the loader with its checks, the reader and the prelude decoder
# instrumented, the rest of the core from the build's libraries), seeds its
# corpus with the tests' programs compiled by qlx-cross, and runs it for
# FUZZ_SECONDS (default 60):  fuzz/qlx/run.sh [build-dir]  (default: build)
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target qlx-cross unit_qlx
includes="-I$root -I$build -I$root/sim/include/libc -I$root/sim/include -I$root/ports/zephyr-ferrule"
clang++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -g -O1 \
    -fsanitize=fuzzer,address,undefined \
    $includes \
    "$root/fuzz/qlx/qlx_fuzz.cpp" "$root/py/persistentcode.cpp" "$root/py/persistentcode_stack.cpp" \
    "$root/py/reader.cpp" "$root/py/bc.cpp" \
    -Wl,--start-group "$build"/libferrule_*.a "$build"/sim/libferrule_sim.a -Wl,--end-group -lmbedcrypto -lpthread -lutil \
    -o "$build/fuzz_qlx"
corpus="$build/qlx-corpus"
mkdir -p "$corpus"
for py in "$root"/tests/py/*/*.py; do
    name=$(basename "$py" .py)
    "$build/qlx-cross" "$py" -s "$name.py" -o "$corpus/seed-$name.qlx" 2>/dev/null || true
done
exec "$build/fuzz_qlx" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=1024 "$corpus"
