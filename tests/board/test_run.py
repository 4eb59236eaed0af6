"""`ferrule run FILE`: one program on the board, its console on
stdin/stdout, and its outcome as the exit status."""
import subprocess

from conftest import FERRULE

CASES = [
    # source, exit status, stdout
    ("print('hi')\n", 0, b"hi\n"),
    ("print('a')\nraise ValueError('v')\n",
     1, b'a\nTraceback (most recent call last):\n  File "prog.py", line 2, in <module>\nValueError: v\n'),
    ("import sys\nsys.exit(4)\n", 4, b""),
    ("raise SystemExit('bye')\n", 1, b"bye\n"),
    ("raise KeyboardInterrupt\n", 130,
     b'Traceback (most recent call last):\n  File "prog.py", line 1, in <module>\nKeyboardInterrupt: \n'),
]


def run(path):
    return subprocess.run([FERRULE, "run", str(path)], stdin=subprocess.DEVNULL, capture_output=True, timeout=30)


def test_outcomes_become_exit_statuses(tmp_path):
    prog = tmp_path / "prog.py"
    for source, status, output in CASES:
        prog.write_text(source)
        done = run(prog)
        assert (done.returncode, done.stdout) == (status, output), source


def test_files_that_cannot_run_are_refused(tmp_path):
    missing = run(tmp_path / "missing.py")
    assert missing.returncode == 2 and b"cannot read" in missing.stderr
    assert run("").returncode == 2
