"""`ferrule drive` on the drive file of a board whose power was cut while it
rewrote a flash page: the tool finishes that rewrite first, as the board's
next start would, so it sees the volume the board will see, and what it
writes is not undone when the board starts again."""
import subprocess

from conftest import FERRULE, WAIT
from test_power_cut import POWER_CUT_STATUS, run

WRITER = """
import os
for i in range(6):
    with open('/f%d.txt' % i, 'w') as f:
        f.write(('%d ' % i) * (300 + 200 * i))
    os.sync()
"""

# Prints every file of the root with its content, one per line.
READER = """
import os
for name in sorted(os.listdir('/')):
    if os.stat('/' + name)[0] & 0x8000:
        with open('/' + name) as f:
            print(name, repr(f.read()))
"""

FINISHED = b"finished the rewrite of flash page"


def tool(drive, *args):
    return subprocess.run([FERRULE, "drive", "--drive", str(drive), *args], capture_output=True, timeout=WAIT)


def board_view(tmp_path, drive):
    read = run(tmp_path, "reader.py", READER, drive)
    assert read.returncode == 0, read.stderr.decode()
    return sorted(read.stdout.decode().splitlines())


def tool_view(drive):
    """The same lines as READER prints, as the host tool sees the files."""
    listing = tool(drive, "ls")
    assert listing.returncode == 0, listing.stderr.decode()
    lines = []
    for entry in listing.stdout.decode().splitlines():
        size, name = entry.split(None, 1)
        if size != "<dir>":
            lines.append(f"{name} {tool(drive, 'cat', name).stdout.decode()!r}")
    return sorted(lines)


def test_the_tool_finishes_a_rewrite_cut_short_and_its_writes_survive_the_next_start(tmp_path):
    blank = tmp_path / "blank.img"
    assert run(tmp_path, "empty.py", "pass\n", blank).returncode == 0
    note = tmp_path / "note.txt"
    note.write_text("put after the cut\n")
    finished = 0
    for cut_after in range(2, 120, 5):
        drive, untouched = tmp_path / "drive.img", tmp_path / "untouched.img"
        drive.write_bytes(blank.read_bytes())
        written = run(tmp_path, "writer.py", WRITER, drive, "--power-cut-after", str(cut_after))
        assert written.returncode == POWER_CUT_STATUS, f"cut after {cut_after}: {written.stderr.decode()}"
        untouched.write_bytes(drive.read_bytes())

        # The first look finishes the rewrite; later ones find nothing to do.
        first = tool(drive, "ls")
        assert first.returncode == 0, first.stderr.decode()
        finished += FINISHED in first.stderr
        seen = tool_view(drive)
        assert seen == board_view(tmp_path, untouched), f"cut after {cut_after}"

        put = tool(drive, "put", str(note))
        assert put.returncode == 0 and FINISHED not in put.stderr, put.stderr.decode()
        assert board_view(tmp_path, drive) == sorted(seen + ["note.txt 'put after the cut\\n'"]), \
            f"cut after {cut_after}"
    # Cuts during a page's erase or programming leave a rewrite to finish.
    assert finished >= 5, finished
