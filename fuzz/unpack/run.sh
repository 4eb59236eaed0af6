#!/bin/sh
# Builds the libFuzzer target for json.loads and msgpack.unpack into
# <build-dir>/fuzz_unpack and runs it for FUZZ_SECONDS (default 60):
#     fuzz/unpack/run.sh [build-dir]  (default: build)
# The two readers are compiled here, instrumented; the rest of the firmware
# (type objects included, whose initializers only GCC accepts) comes from
# the build's libraries, whose copies of the readers are then not pulled.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target ferrule -j 6
includes="-I$root -I$build -I$root/sim/include/libc -I$root/sim/include -I$root/ports/zephyr-ferrule"
clang++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -g -O1 \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    $includes \
    "$root/fuzz/unpack/unpack_fuzz.cpp" "$root/extmod/modjson.cpp" "$root"/shared-module/msgpack/*.cpp \
    -Wl,--start-group "$build"/libferrule_*.a "$build"/sim/libferrule_sim.a -Wl,--end-group -lmbedcrypto -lpthread -lutil \
    -o "$build/fuzz_unpack"
mkdir -p "$build/unpack-corpus"
ASAN_OPTIONS=quarantine_size_mb=32 exec "$build/fuzz_unpack" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
    "$build/unpack-corpus" "$root/fuzz/unpack/seeds"
