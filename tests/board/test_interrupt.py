"""Ctrl-C stops long-running code under 'ferrule run': an endless loop, a long
sum() over a range and a big-integer product that would take hours.  It
arrives either as the console byte 0x03 on stdin or as SIGINT; the program
sees KeyboardInterrupt and may catch it and go on, and an uncaught one ends
the run with status 130.  None of it may crash the simulator."""
import os
import select
import signal
import subprocess
import time

import pytest

from conftest import FERRULE

# Each piece announces itself, then runs until interrupted.
PROGRAM = """\
def stall(name):
    if name == "loop":
        while True:
            pass
    elif name == "sum":
        sum(range(10 ** 9))
    elif name == "bigmul":
        n = 2000000
        x = 7 ** n  # about 5.6 million bits
        x = x * x   # hours of schoolbook multiplication

for name in ("loop", "sum", "bigmul"):
    try:
        print("ready", name)
        stall(name)
        print("not stopped", name)
    except KeyboardInterrupt:
        print("stopped", name)
print("all stopped")
while True:
    pass
"""
STALLS = ("loop", "sum", "bigmul")


def program(tmp_path):
    path = tmp_path / "stall.py"
    path.write_text(PROGRAM)
    return path


class Run:
    def __init__(self, path):
        self.process = subprocess.Popen([FERRULE, "run", str(path)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""

    def read_until(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.out:
            left = deadline - time.monotonic()
            assert left > 0, "waited for %r, got %r" % (text, self.out)
            if select.select([self.process.stdout], [], [], left)[0]:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                assert chunk, "the run ended early: %r" % self.out
                self.out += chunk

    def finish(self, timeout=20):
        rest, err = self.process.communicate(timeout=timeout)
        return self.process.returncode, self.out + rest, err


@pytest.mark.parametrize("how", ["console byte", "SIGINT"])
def test_ctrl_c_stops_long_work_and_the_program_goes_on(tmp_path, how):
    def interrupt(run):
        # A moment inside the stalled piece, so that the interrupt lands
        # in it rather than in the print before it.
        time.sleep(0.3)
        if how == "SIGINT":
            run.process.send_signal(signal.SIGINT)
        else:
            run.process.stdin.write(b"\x03")
            run.process.stdin.flush()

    run = Run(program(tmp_path))
    try:
        for name in STALLS:
            run.read_until(b"ready %s\n" % name.encode())
            interrupt(run)
            run.read_until(b"stopped %s\n" % name.encode())
        run.read_until(b"all stopped\n")
        interrupt(run)
        status, out, err = run.finish()
    finally:
        if run.process.poll() is None:
            run.process.kill()
            run.process.wait()
    assert b"not stopped" not in out
    assert out.endswith(b"KeyboardInterrupt: \n"), out
    assert status == 130, (status, err)
