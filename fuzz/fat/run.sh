#!/bin/sh
# Builds and runs the FAT kit's fuzzer (libFuzzer with ASan and UBSan, 32-bit
# like the firmware).  FUZZ_SECONDS sets the run time (default 60); the corpus
# is kept in build-fuzz/fat-corpus.  Not part of `make check`.
set -e
cd "$(dirname "$0")/../.."
out=build-fuzz
mkdir -p "$out/fat-corpus"
clang++ -std=c++20 -m32 -g -O1 -funsigned-char -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I. lib/fat/*.cpp tests/unit/fat/fat_ramdisk.cpp tests/unit/fat/fat_exercise.cpp fuzz/fat/fuzz_volume.cpp \
    -o "$out/fuzz_fat_volume"
exec "$out/fuzz_fat_volume" -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=4096 "$out/fat-corpus" "$@"
