"""Helpers for the run-cycle tests: a board with its USB host link, and
files written as the USB host writes them."""
import re
import subprocess
import time

from conftest import FERRULE, WAIT

PRESS_ANY_KEY = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
DONE = b"\r\nCode done running.\r\n"
PROMPT = b">>> "


def wait_until_served(sock, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not sock.exists():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{sock} never appeared")
        time.sleep(0.02)


def usb_board(start_board, tmp_path, *extra):
    drive, sock = tmp_path / "drive.img", tmp_path / "usb.sock"
    board = start_board("--drive", str(drive), "--usb", str(sock), *extra)
    wait_until_served(sock)
    board.drive, board.sock, board.tmp = drive, sock, tmp_path
    return board


def drive(board, *args, check=True):
    done = subprocess.run([FERRULE, "drive", "--usb", str(board.sock), *args], capture_output=True, timeout=WAIT)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def put(board, name, text):
    """Writes `text` to /name on the drive as the USB host."""
    local = board.tmp / ("put_" + name.replace("/", "_"))
    local.write_bytes(text.encode() if isinstance(text, str) else text)
    drive(board, "put", str(local), name)


def rm(board, name):
    drive(board, "rm", name)


def cat(board, name):
    return drive(board, "cat", name).stdout


STATUS_LINE = re.compile(rb"\x1b\]0;[^\x1b]*\x1b\\")


def until(board, text, timeout=WAIT):
    """Console output up to `text`, without the status-line title sequences
    (which are sent around every run)."""
    return STATUS_LINE.sub(b"", board.read_until(text, timeout=timeout))
