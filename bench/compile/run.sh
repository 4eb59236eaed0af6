#!/bin/sh
# Compile speed (lines per second) and identifier-lookup cost, with the
# firmware libraries built optimised like the simulator (32-bit).
# Usage: bench/compile/run.sh
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-bench/compile"
cmake -G Ninja -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" --target unit_compile >/dev/null
libs=$(find "$out" -name 'libferrule_*.a' | sort)
g++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -O2 -I"$root" -I"$root/ports/zephyr-ferrule" -I"$out" \
    -I"$root/sim/include" -isystem /usr/src/googletest/googletest/include \
    "$root/bench/compile/bench_compile.cpp" "$root/tests/unit/compile/compile_fixture.cpp" \
    "$root/tests/unit/compile/doubles.cpp" "$root/tests/unit/compile/runtime_doubles.cpp" \
    -Wl,--start-group $libs -Wl,--end-group "$out/lib/libgtest.a" -lpthread -o "$out/bench_compile"
"$out/bench_compile"
