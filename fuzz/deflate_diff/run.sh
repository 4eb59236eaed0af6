#!/bin/sh
# Builds and runs the differential DEFLATE target (our decoder against the
# machine's 32-bit zlib, zlib1g-dev:i386 from tools/setup.sh) for
# FUZZ_SECONDS (default 60).  The corpus grows in build-fuzz/deflate-diff-corpus
# and starts from the plain target's seeds and its own (zlib-made streams at
# several levels and strategies); the plain seeds' selector bytes are read the
# same way for the container, and bit 2 switches to compress-then-damage mode.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$root/build-fuzz"
clang++ -std=c++20 -m32 -O1 -g -funsigned-char -fsanitize=fuzzer,address,undefined \
    -I"$root" "$root"/lib/deflate/*.cpp "$root/fuzz/deflate_diff/fuzz_deflate_diff.cpp" \
    -lz -o "$root/build-fuzz/fuzz_deflate_diff"
mkdir -p "$root/build-fuzz/deflate-diff-corpus"
ASAN_OPTIONS=quarantine_size_mb=32 exec "$root/build-fuzz/fuzz_deflate_diff" \
    -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=1536 -max_len=8192 \
    "$root/build-fuzz/deflate-diff-corpus" "$root/fuzz/deflate/seeds" \
    "$root/fuzz/deflate_diff/seeds"
