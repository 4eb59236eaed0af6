"""The run cycle on a whole board: which program runs, how runs end and
start again, auto-reload, boot.py and boot_out.txt, the next-code choice,
safe mode and the settings that shape an instance."""
import hashlib
import time

import pytest

from conftest import BANNER, needs_firmware
from cycle_helpers import DONE, PRESS_ANY_KEY, PROMPT, cat, put, rm, until, usb_board

pytestmark = needs_firmware


@pytest.fixture
def board(start_board, tmp_path):
    board = usb_board(start_board, tmp_path)
    first = until(board, PRESS_ANY_KEY)
    assert b"soft reboot" not in first
    assert b"code.py output:\r\nHello World!\r\n" in first
    return board


def rerun_after(board, action):
    """Does `action` (host writes), then returns everything up to the next
    wait prompt, which must follow a soft reboot."""
    action()
    out = until(board, PRESS_ANY_KEY)
    assert b"soft reboot\r\n" in out
    return out


def test_program_names_in_order_and_the_double_extension_warning(board):
    out = rerun_after(board, lambda: (put(board, "code.py", "print('py')\n"),
                                      put(board, "code.txt", "print('txt')\n")))
    out = out.rsplit(b"soft reboot", 1)[1]
    assert b"code.txt output:\r\ntxt\r\n" in out and b"'py'" not in out
    out = rerun_after(board, lambda: (rm(board, "code.txt"), rm(board, "code.py"),
                                      put(board, "code.py.txt", "print('two')\n")))
    out = out.rsplit(b"soft reboot", 1)[1]
    assert b"code.py.txt output:\r\ntwo\r\nWARNING: Your code filename has two extensions\r\n" in out
    out = rerun_after(board, lambda: rm(board, "code.py.txt"))
    out = out.rsplit(b"soft reboot", 1)[1]
    assert b"output:" not in out and DONE in out


def test_ctrl_d_reruns_and_any_other_key_enters_the_repl(board):
    put(board, "code.py", "import supervisor\nprint('reason', supervisor.runtime.run_reason)\n")
    until(board, PRESS_ANY_KEY)
    board.send(b"\x04")
    out = until(board, PRESS_ANY_KEY)
    assert out.startswith(b"soft reboot\r\n")
    assert b"reason supervisor.RunReason.REPL_RELOAD\r\n" in out
    board.send(b"q")
    until(board, BANNER)
    until(board, PROMPT)
    board.send(b"\r")  # the key that entered the REPL was not typed into it
    assert until(board, PROMPT) == b"\r\n" + PROMPT


def test_sys_exit_goes_straight_to_the_repl(board):
    put(board, "code.py", "import sys\nprint('bye')\nsys.exit()\n")
    out = until(board, PROMPT)
    tail = out.rsplit(b"soft reboot", 1)[1]
    assert b"bye\r\n" in tail and DONE in tail and BANNER in tail
    assert PRESS_ANY_KEY not in tail


def test_supervisor_reload_reruns_at_once_with_its_reason(board):
    put(board, "code.py", "import supervisor\nr = supervisor.runtime.run_reason\nprint('reason', r)\n"
                          "if r != supervisor.RunReason.SUPERVISOR_RELOAD:\n    supervisor.reload()\n")
    out = until(board, b"reason supervisor.RunReason.SUPERVISOR_RELOAD\r\n")
    assert b"reason supervisor.RunReason.AUTO_RELOAD\r\n" in out
    assert PRESS_ANY_KEY not in out.split(b"AUTO_RELOAD", 1)[1]
    until(board, PRESS_ANY_KEY)


def test_a_host_write_stops_the_program_and_the_rerun_waits_for_quiet(board):
    put(board, "code.py", "print('looping')\nwhile True:\n    pass\n")
    until(board, b"looping\r\n")
    put(board, "other.txt", "1")
    until(board, b"\r\nCode stopped by auto-reload. Reloading soon.\r\n")
    # More writes keep pushing the rerun back: it starts 750 ms after the last.
    for i in range(3):
        put(board, "other.txt", str(i))
        time.sleep(0.2)
    last_write = time.monotonic()
    until(board, b"soft reboot\r\n")
    waited = time.monotonic() - last_write
    assert 0.5 < waited < 3.0, waited


def test_boot_py_output_goes_to_boot_out_txt_once(start_board, tmp_path):
    board = usb_board(start_board, tmp_path)
    until(board, PRESS_ANY_KEY)
    put(board, "boot.py", "print('from boot')\n" + "print('x' * 50)\n" * 12)
    until(board, PRESS_ANY_KEY)
    board.stop()
    # Power up again: boot.py runs once and its output lands in the file.
    board = usb_board(start_board, tmp_path)
    until(board, PRESS_ANY_KEY)
    text = cat(board, "boot_out.txt")
    assert text.startswith(BANNER) and b"\nBoard ID:nxp_frdm_rw612\r\nUID:" in text
    assert b"boot.py output:\r\nfrom boot\r\n" in text
    assert len(text) == 512 + 1 and text.endswith(b"[truncated due to length]\n")
    board.stop()
    image = hashlib.sha256(board.drive.read_bytes()).hexdigest()
    board = usb_board(start_board, tmp_path)
    until(board, PRESS_ANY_KEY)
    board.stop()
    assert hashlib.sha256(board.drive.read_bytes()).hexdigest() == image, "boot_out.txt was rewritten"


def test_next_code_file_sticks_on_success_until_an_error(board):
    put(board, "other.py", "import supervisor\nprint('other ran')\nif supervisor.get_setting('FAIL'):\n"
                           "    raise ValueError('failed')\n")
    until(board, PRESS_ANY_KEY)
    put(board, "code.py", "import supervisor\nprint('code ran')\n"
                          "supervisor.set_next_code_file('other.py', sticky_on_success=True)\n")
    until(board, b"code ran\r\n")
    until(board, PRESS_ANY_KEY)
    for _ in range(2):
        board.send(b"\x04")
        out = until(board, PRESS_ANY_KEY)
        assert b"other.py output:\r\nother ran\r\n" in out
    put(board, "settings.toml", "FAIL = true\n")
    out = until(board, PRESS_ANY_KEY)
    assert b"ValueError: failed" in out
    board.send(b"\x04")
    assert b"code ran\r\n" in until(board, PRESS_ANY_KEY)


DEPTH_PROGRAM = """
def depth(n):
    try:
        return depth(n + 1)
    except RuntimeError:
        return n
print('depth', depth(0))
"""

# The heap starts as one area of the configured size and grows by asking the
# port heap for further areas, so gc.mem_free() (free bytes plus the largest
# area the port heap could still give) hardly depends on the start size. One
# block of two thirds of it shows the start size all the same: it fits in a
# start area larger than itself, or in a new area while the start area is
# small, but not when the start area is too small to hold it yet takes so much
# that what is left outside is too small as well.
HEAP_PROGRAM = """
import gc
gc.collect()
free = gc.mem_free()
try:
    block = bytearray(free * 2 // 3)
    print('block fits')
except MemoryError:
    print('block MemoryError')
block = None
gc.collect()
print('free', free)
""" + DEPTH_PROGRAM


def depth_of(out):
    return int(out.rsplit(b"depth ", 1)[1].split(b"\r\n")[0])


def free_of(out):
    return int(out.rsplit(b"free ", 1)[1].split(b"\r\n")[0])


def test_settings_size_each_instance_and_a_bad_value_is_reported(board):
    put(board, "code.py", HEAP_PROGRAM)
    out = until(board, PRESS_ANY_KEY)
    default, free = depth_of(out), free_of(out)
    assert b"block fits\r\n" in out
    put(board, "settings.toml", "FERRULE_PYSTACK_SIZE = 16384\nFERRULE_HEAP_START_SIZE = %d\n" % (free * 11 // 20))
    out = until(board, PRESS_ANY_KEY).rsplit(b"soft reboot", 1)[1]
    deeper = depth_of(out)
    assert deeper > 4 * default, (default, deeper)
    assert b"block MemoryError\r\n" in out
    put(board, "settings.toml", "FERRULE_HEAP_START_SIZE = %d\n" % (free * 4 // 5))
    out = until(board, PRESS_ANY_KEY).rsplit(b"soft reboot", 1)[1]
    assert b"block fits\r\n" in out and depth_of(out) == default
    put(board, "settings.toml", "FERRULE_PYSTACK_SIZE = lots\nFERRULE_HEAP_START_SIZE = -5\n")
    out = until(board, PRESS_ANY_KEY).rsplit(b"soft reboot", 1)[1]
    assert b"An error occurred while retrieving 'FERRULE_PYSTACK_SIZE':\r\nInvalid format\r\n" in out
    assert depth_of(out) == default
    assert b"block fits\r\n" in out


def test_the_safe_mode_delay_comes_from_the_settings(start_board, tmp_path):
    board = usb_board(start_board, tmp_path)
    until(board, PRESS_ANY_KEY)
    put(board, "settings.toml", "FERRULE_SAFE_MODE_DELAY = 2.5\n")
    until(board, PRESS_ANY_KEY)
    board.stop()
    started = time.monotonic()
    board = usb_board(start_board, tmp_path)
    until(board, b"Hello World!")
    assert time.monotonic() - started > 2.5


def test_a_drive_that_cannot_be_mounted_gives_safe_mode_and_a_repl(start_board, tmp_path):
    (tmp_path / "drive-dir").mkdir()
    board = start_board("--drive", str(tmp_path / "drive-dir"))
    out = until(board, PRESS_ANY_KEY)
    assert b"Auto-reload is off.\r\nRunning in safe mode! Not running saved code.\r\n" in out
    assert b"You are in safe mode because:\r\nFERRULE drive could not be found or created.\r\n" \
           b"Press reset to exit safe mode.\r\n" in out
    assert DONE not in out
    board.send(b"x")
    until(board, PROMPT)
    board.send(b"1+1\r")
    assert b"2\r\n" in until(board, PROMPT)


def test_the_previous_traceback_is_kept_for_the_next_run(board):
    put(board, "code.py", "import supervisor\nprint('prev', repr(supervisor.get_previous_traceback()))\n"
                          "raise ValueError('v')\n")
    out = until(board, PRESS_ANY_KEY).rsplit(b"soft reboot", 1)[1]
    assert b"prev None\r\n" in out and b"ValueError: v\r\n" in out
    board.send(b"\x04")
    out = until(board, PRESS_ANY_KEY)
    assert b"prev 'Traceback (most recent call last):\\n  File \"code.py\", line 3, in <module>\\n" \
           b"ValueError: v\\n'\r\n" in out


def last_blinks(log_text):
    """The number of times the status LED (gpio0 12, lit when low) came on in
    its latest burst: switch-ons less than half a second apart (the log
    counts RTOS ticks of 100 us)."""
    times = [int(line.split()[0]) for line in log_text.splitlines() if line.split()[1:] == ["gpio0", "12", "0"]]
    count = 1
    while count < len(times) and times[-count] - times[-count - 1] < 5000:
        count += 1
    return count


@pytest.mark.parametrize("program, blinks", [("x = 1\n", 1), ("raise ValueError\n", 2)])
def test_the_led_blinks_the_outcome_after_a_run(start_board, tmp_path, program, blinks):
    pins = tmp_path / "pins.log"
    board = usb_board(start_board, tmp_path, "--pin-log", str(pins))
    until(board, PRESS_ANY_KEY)
    put(board, "code.py", program)
    until(board, PRESS_ANY_KEY)
    time.sleep(1.5)  # apart from the blinks of the run the write started
    board.send(b"\x04")
    until(board, PRESS_ANY_KEY)
    time.sleep(1.5)  # the blinks take 400 ms each, then 5 s dark
    assert last_blinks(pins.read_text()) == blinks


def test_next_code_file_runs_in_its_working_directory(board):
    from cycle_helpers import drive
    drive(board, "mkdir", "apps")
    put(board, "apps/app.py", "import os\nprint('app in', os.getcwd())\n")
    until(board, PRESS_ANY_KEY)
    # The name is looked for in the directory it will run in, not in "/".
    put(board, "code.py", "import supervisor\n"
                          "try:\n    supervisor.set_next_code_file('app.py')\nexcept ValueError as e:\n"
                          "    print('refused', e)\n"
                          "supervisor.set_next_code_file('app.py', working_directory='/apps')\n")
    out = until(board, PRESS_ANY_KEY).rsplit(b"soft reboot", 1)[1]
    assert b"refused File not found\r\n" in out
    board.send(b"\x04")
    out = until(board, PRESS_ANY_KEY)
    assert b"app.py output:\r\napp in /apps\r\n" in out
    # Not sticky: the run after that is the default program again.
    board.send(b"\x04")
    assert b"code.py output:" in until(board, PRESS_ANY_KEY)


def test_writes_while_the_repl_runs_restart_nothing(board):
    board.send(b"x")
    until(board, PROMPT)
    put(board, "code.py", "print('new program')\n")
    time.sleep(1.5)
    board.send(b"1+2\r")
    out = until(board, PROMPT)
    assert b"3\r\n" in out and b"soft reboot" not in out
    board.send(b"\x04")
    assert b"new program\r\n" in until(board, PRESS_ANY_KEY)
