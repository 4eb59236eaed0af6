"""'ferrule run FILE [OPTIONS] [--] [ARGS...]': the program's arguments reach
sys.argv, the frame-stack size decides how deep a program can recurse, and
--heap-report logs the heap's peak."""
import re
import subprocess

from conftest import FERRULE

RECURSE = """\
import sys
print(sys.argv)
def depth(n):
    return 0 if n == 0 else 1 + depth(n - 1)
try:
    print(depth(int(sys.argv[1])))
except RuntimeError as err:
    print("RuntimeError", err)
"""


def run(tmp_path, *args):
    prog = tmp_path / "prog.py"
    prog.write_text(RECURSE)
    return subprocess.run([FERRULE, "run", str(prog), *args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)


def test_arguments_and_frame_stack_size(tmp_path):
    cases = [
        # (command-line words after FILE, expected output)
        (["60"], b"['prog.py', '60']\nRuntimeError pystack exhausted\n"),
        (["--pystack", "16k", "60", "--x"], b"['prog.py', '60', '--x']\n60\n"),
        (["--pystack=16k", "--", "60"], b"['prog.py', '60']\n60\n"),
    ]
    for words, expected in cases:
        done = run(tmp_path, *words)
        assert (done.returncode, done.stdout) == (0, expected), (words, done.stderr)


def test_heap_report_and_bad_sizes(tmp_path):
    done = run(tmp_path, "--heap-report", "--heap", "32k", "3")
    assert done.returncode == 0 and done.stdout.endswith(b"3\n")
    peak = re.search(rb"heap: peak (\d+) bytes", done.stderr)
    assert peak and int(peak.group(1)) >= 16 * 1024, done.stderr
    for bad in ("1", "lots", "9999999999"):
        refused = run(tmp_path, "--pystack", bad, "3")
        assert refused.returncode == 2 and b"--pystack" in refused.stderr, bad
