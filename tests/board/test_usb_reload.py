"""The host saves code.py over USB while a program runs: the program is
stopped by auto-reload once the host has written and synced the whole file,
and the rerun runs the new file."""
import subprocess

from conftest import FERRULE, WAIT, needs_firmware
from cycle_helpers import PRESS_ANY_KEY, put, until, usb_board

pytestmark = needs_firmware

STOPPED = b"\r\nCode stopped by auto-reload. Reloading soon.\r\n"


def test_saving_code_py_during_a_run_stops_it_once_and_runs_the_new_file(start_board, tmp_path):
    # The board starts on a drive whose program runs until it is stopped.
    empty, looping = tmp_path / "empty.py", tmp_path / "code.py"
    empty.write_text("pass\n")
    looping.write_text("print('looping')\nwhile True:\n    pass\n")
    image = tmp_path / "drive.img"
    for command in (["run", str(empty), "--drive", str(image)], ["drive", "--drive", str(image), "put", str(looping)]):
        done = subprocess.run([FERRULE, *command], stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
        assert done.returncode == 0, done.stderr
    board = usb_board(start_board, tmp_path)
    until(board, b"looping\r\n")

    # Large enough to take several of the host's write requests before its
    # sync; the last line only runs if the whole file was there.
    filler = [f"# line {i:5d} " + "-" * 80 for i in range(1600)]
    put(board, "code.py", "\n".join(filler + ["print('new program', len('%s'))" % ("y" * 300), ""]))
    out = until(board, PRESS_ANY_KEY, timeout=20)
    assert out.count(STOPPED) == 1 and out.count(b"soft reboot\r\n") == 1, out
    assert out.index(STOPPED) < out.index(b"soft reboot") < out.index(b"new program 300\r\n")
