"""Runs that leak objects, open files and a large heap leave nothing behind:
the simulator's memory stays flat over a hundred reruns."""
import re

from conftest import needs_firmware
from cycle_helpers import PRESS_ANY_KEY, put, until, usb_board

pytestmark = needs_firmware

LEAKY = """
import supervisor
keep = [bytearray(1000) for i in range(200)]
files = [open("/code.py") for i in range(5)]
huge = bytearray(300000)
class Leak:
    pass
cycle = Leak()
cycle.me = cycle
print("leaked")
supervisor.set_next_code_file("/leaky.py", reload_on_success=True, sticky_on_success=True)
"""


def rss_kib(pid):
    status = open(f"/proc/{pid}/status").read()
    return int(re.search(r"VmRSS:\s+(\d+) kB", status).group(1))


def test_a_hundred_leaky_runs_leave_memory_flat(start_board, tmp_path):
    board = usb_board(start_board, tmp_path)
    until(board, PRESS_ANY_KEY)
    put(board, "leaky.py", LEAKY)
    put(board, "code.py", LEAKY)
    # The choice made by a run applies from the next run on.
    until(board, PRESS_ANY_KEY)
    board.send(b"\x04")
    for _ in range(10):
        until(board, b"leaked\r\n")
    before = rss_kib(board.process.pid)
    for _ in range(100):
        until(board, b"leaked\r\n")
    after = rss_kib(board.process.pid)
    print("RSS KiB after 10 runs", before, "after 110", after)
    assert after - before < 256, (before, after)
