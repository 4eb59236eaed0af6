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
echo "ferrule:"
"$out/bench_qlx"
echo "CPython (same module):"
/usr/bin/python3 - <<'PY'
import marshal, time
src = "".join(
    f"def f{n}(a, b={n}, *c, **d):\n    t = 0\n    for i in range(a):\n        if i % 3 == 0 and b:\n"
    f"            t += g.x[i] * {n}\n        else:\n            t -= [j for j in c if j][0]\n    try:\n"
    "        return h(t, k=d)\n    except ValueError as e:\n        return None\n" for n in range(200))
data = marshal.dumps(compile(src, "bench.py", "exec"))
for what, run in (("compile", lambda: compile(src, "bench.py", "exec")), ("load", lambda: marshal.loads(data))):
    start = time.perf_counter()
    for _ in range(20):
        run()
    print(f"{what:8s} {1e3 * (time.perf_counter() - start) / 20:8.2f} ms per module")
PY
