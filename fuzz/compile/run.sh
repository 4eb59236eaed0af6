#!/bin/sh
# Builds the compiler's libFuzzer targets into <build-dir>: fuzz_compile
# (lexer, parser, compiler and emitter instrumented, the rest of the core --
# the real object types included -- from the build's libraries) and
# fuzz_parse (the same, stopping after the parser).  Runs FUZZ_TARGET
# (compile, the default, or parse) for FUZZ_SECONDS (default 60), seeded
# from the Python test programs and the compiler's unit-test sources:
#   fuzz/compile/run.sh [build-dir]  (default: build)
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
target=${FUZZ_TARGET:-compile}
cmake --build "$build" --target ferrule
includes="-I$root -I$build -I$root/sim/include/libc -I$root/sim/include -I$root/ports/zephyr-ferrule"
for t in compile parse; do
    define=""
    [ "$t" = parse ] && define="-DFUZZ_PARSE_ONLY"
    clang++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -g -O1 $define \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        $includes \
        "$root/fuzz/compile/compile_fuzz.cpp" \
        "$root"/py/lexer*.cpp "$root"/py/parse*.cpp "$root"/py/compile*.cpp "$root/py/scope.cpp" \
        "$root/py/emitbc.cpp" "$root"/py/emitglue*.cpp \
        -Wl,--start-group "$build"/libferrule_*.a "$build"/sim/libferrule_sim.a -Wl,--end-group -lmbedcrypto -lpthread -lutil \
        -o "$build/fuzz_$t"
done
corpus="$build/compile-corpus"
if [ ! -d "$corpus" ]; then
    mkdir -p "$corpus"
    /usr/bin/python3 "$root/fuzz/compile/seeds.py" "$corpus"
fi
exec "$build/fuzz_$target" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=1024 \
    -max_len=8192 -dict="$root/fuzz/compile/python.dict" "$corpus"
