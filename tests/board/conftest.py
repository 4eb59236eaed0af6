"""Fixtures for whole-board tests: a simulated board on a pty console.

`board` starts `$FERRULE --console pty` and gives the test a `Board`:
read_until / read_exactly to read the console, send to
type, log() for the RTOS log, and stop() / kill() to end it.  Every wait has
a time limit, and the board is always stopped after the test.
"""
import os
import pathlib
import select
import signal
import subprocess
import tempfile
import time

import pexpect
import pexpect.fdpexpect
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FERRULE = os.environ.get("FERRULE", str(ROOT / "build" / "ferrule"))
WAIT = 10  # seconds: the limit on every wait unless a test says otherwise

# The console tests need the firmware's entry point, which comes with the
# port; without it the simulator's board idles.
HAVE_FIRMWARE = (ROOT / "ports" / "zephyr-ferrule" / "zephyr_main.cpp").exists()
needs_firmware = pytest.mark.skipif(not HAVE_FIRMWARE, reason="the firmware entry is not in the tree yet")

# What the board prints when it starts.
LINE_CLEAR = b"\x1b[2K\x1b[0G"
BANNER = b"Brambling Ferrule"


def read_announced_path(stream, label, timeout=WAIT):
    """Reads the "LABEL: PATH" line the simulator prints for a new pty."""
    deadline = time.monotonic() + timeout
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise TimeoutError(f"no '{label}:' line from the simulator, got {line!r}")
        byte = os.read(stream.fileno(), 1)
        if not byte:
            raise EOFError(f"the simulator ended before announcing its {label}, got {line!r}")
        line += byte
    prefix = label.encode() + b": "
    assert line.startswith(prefix), line
    return line[len(prefix):].strip().decode()


class Board:
    """One running simulator with its console on a pty."""

    def __init__(self, tmp_path, *args):
        self.log_path = tmp_path / "rtos.log"
        if "--drive" not in args:
            # Each board has a drive of its own: a drive file is locked by
            # the board that uses it.
            args = ("--drive", str(tmp_path / "drive.img"), *args)
        self.process = subprocess.Popen(
            [FERRULE, "--console", "pty", "--log", str(self.log_path), *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.console_path = read_announced_path(self.process.stdout, "console")
            self.data_path = read_announced_path(self.process.stdout, "data") if "--data" in args else None
        except Exception:
            self.kill()
            raise
        self.fd = os.open(self.console_path, os.O_RDWR | os.O_NOCTTY)
        self.console = pexpect.fdpexpect.fdspawn(self.fd, timeout=WAIT)

    def read_until(self, text, timeout=WAIT):
        """Everything up to and including `text` (bytes); fails on timeout."""
        self.console.expect_exact(text, timeout=timeout)
        return self.console.before + self.console.after

    def read_exactly(self, count, timeout=WAIT):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"read {len(data)} of {count} bytes: {data!r}")
            try:
                data += self.console.read_nonblocking(count - len(data), timeout=left)
            except pexpect.TIMEOUT:
                continue
        return data

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        while data:
            written = os.write(self.fd, data)
            data = data[written:]

    def log(self):
        return self.log_path.read_bytes() if self.log_path.exists() else b""

    def alive(self):
        return self.process.poll() is None

    def stop(self, signo=signal.SIGTERM, timeout=WAIT):
        """Signals the simulator and returns its exit status."""
        if self.alive():
            self.process.send_signal(signo)
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self.kill()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=WAIT)
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
        if getattr(self, "fd", None) is not None:
            os.close(self.fd)
            self.fd = None


@pytest.fixture
def start_board(tmp_path):
    """A factory: start_board(*extra_options) -> Board; all are stopped afterwards."""
    boards = []

    def start(*args):
        board = Board(tmp_path, *args)
        boards.append(board)
        return board

    yield start
    for board in boards:
        board.kill()


@pytest.fixture
def board(start_board):
    return start_board()


def run_ferrule(*args, input=b"", timeout=WAIT):
    """Runs the simulator to its end with stdin/stdout as pipes, in a fresh
    directory so that its default drive file is its own."""
    with tempfile.TemporaryDirectory() as cwd:
        return subprocess.run([FERRULE, *args], input=input, capture_output=True, timeout=timeout, cwd=cwd)
