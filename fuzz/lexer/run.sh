#!/bin/sh
# Builds the lexer's libFuzzer target into <build-dir>/fuzz_lexer (the lexer
# instrumented, the rest of the core from the build's libraries) and runs it
# for FUZZ_SECONDS (default 60):  fuzz/lexer/run.sh [build-dir]  (default: build)
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target unit_lexer
includes="-I$root -I$build -I$root/sim/include/libc -I$root/sim/include -I$root/ports/zephyr-ferrule"
# The object model's test doubles use a GNU initializer clang rejects.
g++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -g -O1 $includes \
    -I/usr/src/googletest/googletest/include \
    -c "$root/tests/unit/obj/doubles.cpp" -o "$build/fuzz_lexer_doubles.o"
clang++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -g -O1 \
    -fsanitize=fuzzer,address,undefined \
    $includes \
    "$root/fuzz/lexer/lexer_fuzz.cpp" "$root"/py/lexer*.cpp "$root/py/reader.cpp" \
    "$build/fuzz_lexer_doubles.o" \
    -Wl,--start-group "$build"/libferrule_*.a "$build"/sim/libferrule_sim.a -Wl,--end-group -lpthread -lutil \
    -o "$build/fuzz_lexer"
mkdir -p "$build/lexer-corpus"
exec "$build/fuzz_lexer" -max_total_time="${FUZZ_SECONDS:-60}" "$build/lexer-corpus"
