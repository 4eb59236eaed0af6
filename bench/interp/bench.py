#!/usr/bin/python3
"""Runs every program in programs/ under the simulator ('ferrule run') and
under CPython, several times each, and prints for each program the best
wall-clock time of both, their ratio (ours / CPython), the heap's peak size
on the board, and at the end the geometric mean of the ratios.

Usage: bench.py FERRULE [RUNS]   (RUNS defaults to $BENCH_RUNS or 5)
The outputs of the two interpreters must agree: each program prints
results that are exact in both (floats rounded)."""
import math
import os
import pathlib
import re
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
CPYTHON = "/usr/bin/python3"
HEAP = re.compile(rb"heap: peak (\d+) bytes")


def best_of(command, runs):
    best, out, err = None, None, b""
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError("%s failed (%d):\n%s" % (" ".join(command), done.returncode,
                                                        (done.stdout + done.stderr).decode(errors="replace")))
        best = elapsed if best is None else min(best, elapsed)
        out, err = done.stdout, done.stderr
    return best, out, err


def main():
    ferrule = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("BENCH_RUNS", "5"))
    programs = sorted((HERE / "programs").glob("*.py"))
    print("%-18s %9s %9s %7s %12s" % ("program", "ferrule", "cpython", "ratio", "peak heap"))
    ratios = []
    mismatches = []
    for program in programs:
        ours, out, err = best_of([ferrule, "run", str(program), "--heap-report"], runs)
        theirs, expected, _ = best_of([CPYTHON, str(program)], runs)
        heap = HEAP.search(err)
        ratio = ours / theirs
        ratios.append(ratio)
        if out != expected:
            mismatches.append(program.name)
        print("%-18s %8.3fs %8.3fs %6.2fx %12s" % (program.stem, ours, theirs, ratio,
                                                   "%d B" % int(heap.group(1)) if heap else "?"))
    geomean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print("geometric mean of the ratios: %.2fx over %d programs, best of %d runs each" % (geomean, len(ratios), runs))
    for name in mismatches:
        print("OUTPUT DIFFERS from CPython:", name)
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
