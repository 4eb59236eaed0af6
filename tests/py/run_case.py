#!/usr/bin/python3
"""Runs one Python program on the simulated board and compares its output
with the expected output beside it (x.py -> x.exp).  Options for
'ferrule run' may sit beside it too, one line in x.opts (for example
"--with drive": the directory drive/ next to the program, whose modules are
fixtures, not cases)."""
import difflib
import pathlib
import subprocess
import sys


def main() -> int:
    ferrule, case = sys.argv[1], pathlib.Path(sys.argv[2])
    expected = case.with_suffix(".exp").read_bytes()
    opts_file = case.with_suffix(".opts")
    opts = opts_file.read_text().split() if opts_file.exists() else []
    run = subprocess.run([ferrule, "run", str(case), *opts], stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=50, cwd=case.parent)
    actual = run.stdout
    if actual == expected:
        return 0
    diff = difflib.unified_diff(
        expected.decode("utf-8", "replace").splitlines(keepends=True),
        actual.decode("utf-8", "replace").splitlines(keepends=True),
        "expected", "actual")
    sys.stdout.writelines(diff)
    sys.stdout.write(run.stderr.decode("utf-8", "replace"))
    return 1


if __name__ == "__main__":
    sys.exit(main())
