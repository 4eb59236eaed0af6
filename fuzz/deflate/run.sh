#!/bin/sh
# Builds and runs the DEFLATE decoder's libFuzzer target (32-bit, as on the
# board) for FUZZ_SECONDS (default 60); the corpus grows in
# build-fuzz/deflate-corpus.  A small quarantine keeps the 32-bit address
# space from filling up.
# Seeds: any small raw, zlib or gzip streams, each preceded by a selector byte.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$root/build-fuzz"
clang++ -std=c++20 -m32 -O1 -g -funsigned-char -fsanitize=fuzzer,address,undefined \
    -I"$root" "$root"/lib/deflate/*.cpp "$root/fuzz/deflate/fuzz_deflate.cpp" \
    -o "$root/build-fuzz/fuzz_deflate"
mkdir -p "$root/build-fuzz/deflate-corpus"
ASAN_OPTIONS=quarantine_size_mb=32 exec "$root/build-fuzz/fuzz_deflate" -max_total_time="${FUZZ_SECONDS:-60}" \
    "$root/build-fuzz/deflate-corpus" "$root/fuzz/deflate/seeds"
