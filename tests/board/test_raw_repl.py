"""The raw REPL and raw paste byte for byte on the console, and
tools/ferrule-remote driving them."""
import subprocess

from conftest import ROOT, needs_firmware
from cycle_helpers import PRESS_ANY_KEY, PROMPT, until

pytestmark = needs_firmware

REMOTE = [("/usr/bin/python3"), str(ROOT / "tools" / "ferrule-remote")]
RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"


def enter_raw(board):
    until(board, PRESS_ANY_KEY)
    board.send(b"x")
    until(board, PROMPT)
    board.send(b"\x01")
    until(board, RAW_BANNER)


def test_raw_commands_byte_for_byte(board):
    enter_raw(board)
    board.send(b"print('one')\x04")
    assert board.read_exactly(len(b"OKone\r\n\x04\x04>")) == b"OKone\r\n\x04\x04>"
    board.send(b"1/0\x04")
    out = board.read_until(b"\x04>")
    assert out.startswith(b"OK\x04Traceback (most recent call last):\r\n")
    assert out.endswith(b"ZeroDivisionError: division by zero\r\n\x04>")
    # Ctrl-D on an empty command: a soft reboot, and the raw REPL again
    # without running the program.
    board.send(b"\x04")
    out = until(board, RAW_BANNER)
    assert out.startswith(b"OK\r\nsoft reboot\r\n") and b"output:" not in out
    board.send(b"\x02")
    until(board, PROMPT)


def test_raw_paste_flow_control_for_a_10k_upload(board):
    enter_raw(board)
    source = b"n = 0\n" + b"n += 1\n" * 1450 + b"print('n', n)\n"  # about 10 KB
    board.send(b"\x05A\x01")
    assert board.read_exactly(5) == b"R\x01\x80\x00\x01"
    window, sent, grants = 128, 0, 0
    while sent < len(source):
        if window == 0:
            assert board.read_exactly(1) == b"\x01"  # nothing but grants while uploading
            window += 128
            grants += 1
        n = min(window, len(source) - sent)
        board.send(source[sent:sent + n])
        sent += n
        window -= n
    board.send(b"\x04")
    rest = board.read_until(b"\x04>")
    grants += rest.count(b"\x01")
    assert rest.replace(b"\x01", b"") == b"\x04n 1450\r\n\x04\x04>"
    assert grants == len(source) // 128


def test_ferrule_remote_runs_execs_and_moves_files(board, tmp_path):
    until(board, PRESS_ANY_KEY)
    prog = tmp_path / "prog.py"
    prog.write_text("for i in range(3):\n    print('line', i)\n" + "x = 1\n" * 1500)
    port = board.console_path

    def remote(*args):
        return subprocess.run([*REMOTE, port, *args], capture_output=True, timeout=60)

    run = remote("run", str(prog))
    assert (run.returncode, run.stdout) == (0, b"line 0\nline 1\nline 2\n"), run.stderr
    failed = remote("exec", "raise ValueError('nope')")
    assert failed.returncode == 1 and b"ValueError: nope" in failed.stderr
    assert remote("ls", "/").stdout.split() [:2] == [b".fseventsd", b".metadata_never_index"]
    got = remote("get", "/code.py", str(tmp_path / "code.py"))
    assert got.returncode == 0, got.stderr
    assert (tmp_path / "code.py").read_bytes() == b'print("Hello World!")\n'
