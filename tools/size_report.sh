#!/usr/bin/env bash
# Prints text/data/bss of each static library given, then the sum.
set -euo pipefail
printf '%-24s %10s %10s %10s\n' library text data bss
total_text=0 total_data=0 total_bss=0
for lib in "$@"; do
  read -r text data bss _ < <(arm-none-eabi-size -t "$lib" | tail -n 1)
  printf '%-24s %10d %10d %10d\n' "$(basename "$lib" .a)" "$text" "$data" "$bss"
  total_text=$((total_text + text)); total_data=$((total_data + data)); total_bss=$((total_bss + bss))
done
printf '%-24s %10d %10d %10d\n' total "$total_text" "$total_data" "$total_bss"
