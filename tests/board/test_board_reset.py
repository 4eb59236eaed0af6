"""Resets asked for by the program: under `ferrule run` they end the run
with their own exit status (running the program again would never end);
a board on its own starts again, with its drive as the reset left it."""
import subprocess

import pytest

from conftest import FERRULE, WAIT, needs_firmware
from cycle_helpers import PRESS_ANY_KEY, drive, until, usb_board
from test_drive import BOOTED_ROOT, FRESH_ROOT, names

RESET_STATUS = 4
RESET_MESSAGE = b"ferrule: the board reset, which ends the run\n"

MARK = "with open('/mark.txt', 'w') as f:\n    f.write('here')\nprint('before')\n"


def drive_file(image, *args):
    done = subprocess.run([FERRULE, "drive", "--drive", str(image), *args], capture_output=True, timeout=WAIT)
    assert done.returncode == 0, done.stderr
    return done


@pytest.mark.parametrize("reset, root", [
    # A fresh volume replaces the old one.
    ("import storage\nstorage.erase_filesystem()\n", FRESH_ROOT),
    # A plain reset leaves what the program wrote.
    ("import microcontroller\nmicrocontroller.reset()\n", FRESH_ROOT + ["mark.txt"]),
])
def test_a_reset_in_run_mode_ends_the_run(tmp_path, reset, root):
    program, image = tmp_path / "prog.py", tmp_path / "drive.img"
    program.write_text(MARK + reset + "print('after')\n")
    done = subprocess.run([FERRULE, "run", str(program), "--drive", str(image)], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    assert (done.returncode, done.stdout) == (RESET_STATUS, b"before\n"), done.stderr
    assert done.stderr.endswith(RESET_MESSAGE), done.stderr
    assert names(drive_file(image, "ls").stdout) == root


@needs_firmware
def test_erase_filesystem_on_a_running_board_starts_it_again_on_a_fresh_drive(start_board, tmp_path):
    # A drive whose code.py erases it, with a file that must go.
    image, program, mark = tmp_path / "drive.img", tmp_path / "code.py", tmp_path / "mark.txt"
    empty = tmp_path / "empty.py"
    empty.write_text("pass\n")
    made = subprocess.run([FERRULE, "run", str(empty), "--drive", str(image)], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    assert made.returncode == 0, made.stderr
    program.write_text("import storage\nprint('erasing')\nstorage.erase_filesystem()\n")
    mark.write_text("here")
    drive_file(image, "put", str(program))
    drive_file(image, "put", str(mark))

    board = usb_board(start_board, tmp_path)
    until(board, b"erasing\r\n")
    # The simulator starts again (a new boot, not a soft reboot) and runs the
    # fresh drive's program.
    out = until(board, PRESS_ANY_KEY, timeout=2 * WAIT)
    assert b"Hello World!\r\n" in out and b"soft reboot" not in out and b"erasing" not in out
    assert board.alive()
    assert names(drive(board, "ls").stdout) == BOOTED_ROOT
