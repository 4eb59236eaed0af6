#!/usr/bin/python3
"""Runs one Python program on the simulated board and compares its output
with the expected output beside it (x.py -> x.exp).

    run_case.py FERRULE x.py                 runs the source
    run_case.py FERRULE x.py --qlx QLXCROSS  compiles it with qlx-cross first
                                             and runs the compiled module

Options for 'ferrule run' may sit beside the program, on one line in x.opts
(for example "--with drive": the directory drive/ next to the program, whose
modules are fixtures, not cases).
"""
import difflib
import pathlib
import subprocess
import sys
import tempfile


def compile_case(qlx_cross: str, case: pathlib.Path, out_dir: str):
    """The compiled module of case (named as the source is in tracebacks),
    or None after printing why it could not be made."""
    out = pathlib.Path(out_dir) / case.with_suffix(".qlx").name
    made = subprocess.run([qlx_cross, case.name, "-s", case.name, "-o", str(out)],
                          capture_output=True, timeout=50, cwd=case.parent)
    if made.returncode != 0:
        sys.stdout.write("qlx-cross failed:\n" + made.stderr.decode("utf-8", "replace"))
        return None
    return out


def main() -> int:
    ferrule, case = sys.argv[1], pathlib.Path(sys.argv[2])
    qlx_cross = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--qlx" else None
    expected = case.with_suffix(".exp").read_bytes()
    opts_file = case.with_suffix(".opts")
    opts = opts_file.read_text().split() if opts_file.exists() else []
    with tempfile.TemporaryDirectory() as tmp:
        program = case
        if qlx_cross is not None:
            program = compile_case(qlx_cross, case, tmp)
            if program is None:
                return 1
        run = subprocess.run([ferrule, "run", str(program), *opts], stdin=subprocess.DEVNULL,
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
