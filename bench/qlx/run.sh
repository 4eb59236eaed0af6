#!/bin/sh
# Loading a compiled module (.qlx) against compiling its source, with the
# firmware libraries built optimised like the simulator (32-bit), next to
# CPython's compile() and marshal.loads() of the same source.
# Usage: bench/qlx/run.sh
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-bench/qlx"
cmake -G Ninja -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" --target qlx-cross >/dev/null
libs=$(find "$out" -name 'libferrule_*.a' | sort)
g++ -std=c++20 -m32 -msse2 -mfpmath=sse -funsigned-char -O2 -I"$root" -I"$root/ports/zephyr-ferrule" -I"$out" \
    -I"$root/sim/include/libc" -I"$root/sim/include" \
    "$root/bench/qlx/bench_qlx.cpp" -Wl,--start-group $libs -Wl,--end-group -lmbedcrypto -lpthread -lutil -o "$out/bench_qlx"
# One large module: the test and benchmark programs one after another
# (compiled and loaded, never run).
module="$out/corpus.py"
cat "$root"/tests/py/basics/*.py "$root"/tests/py/buffers/*.py "$root"/tests/py/qlx/*.py \
    "$root"/bench/interp/programs/*.py > "$module"
echo "ferrule:"
"$out/bench_qlx" "$module"
echo "CPython (same module):"
/usr/bin/python3 - "$module" <<'PY'
import marshal, sys, time, warnings
warnings.simplefilter("ignore")
src = open(sys.argv[1]).read()
data = marshal.dumps(compile(src, "corpus.py", "exec"))
for what, run in (("compile", lambda: compile(src, "corpus.py", "exec")), ("load", lambda: marshal.loads(data))):
    start = time.perf_counter()
    for _ in range(20):
        run()
    print(f"{what:8s} {1e3 * (time.perf_counter() - start) / 20:8.2f} ms per module")
PY
