#!/bin/sh
# Builds and runs the SD card driver's fuzzer (libFuzzer with ASan and UBSan,
# 32-bit like the firmware): the input is what the card answers.
# FUZZ_SECONDS sets the run time (default 60); the corpus is kept in
# build-fuzz/sdcard-corpus.  Not part of `make check`.
set -e
cd "$(dirname "$0")/../.."
out=build-fuzz
mkdir -p "$out/sdcard-corpus"
clang++ -std=c++20 -m32 -g -O1 -funsigned-char -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isim/include/libc -I. -Iports/zephyr-ferrule -Ibuild -Isim/include \
    shared-module/sdcardio/SDCard.cpp fuzz/sdcard/fuzz_sdcard.cpp -o "$out/fuzz_sdcard"
exec "$out/fuzz_sdcard" -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=4096 "$out/sdcard-corpus" "$@"
