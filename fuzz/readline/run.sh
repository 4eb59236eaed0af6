#!/bin/sh
# Builds the line editor's libFuzzer target into <build-dir>/fuzz_readline
# (the editor, completion and continuation rule instrumented, the rest of
# the core from the build's libraries) and runs it for FUZZ_SECONDS
# (default 60):  fuzz/readline/run.sh [build-dir]  (default: build)
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target ferrule
includes="-I$root -I$build -I$root/sim/include/libc -I$root/sim/include -I$root/ports/zephyr-ferrule"
clang++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -g -O1 \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    $includes \
    "$root/fuzz/readline/readline_fuzz.cpp" "$root"/shared/readline/*.cpp \
    -Wl,--start-group "$build"/libferrule_*.a "$build"/sim/libferrule_sim.a -Wl,--end-group -lmbedcrypto -lpthread -lutil \
    -o "$build/fuzz_readline"
mkdir -p "$build/readline-corpus"
exec "$build/fuzz_readline" -max_total_time="${FUZZ_SECONDS:-60}" "$build/readline-corpus"
