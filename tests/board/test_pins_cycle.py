"""Pins and buses across the run cycle: the board's bus objects outlive a
run, pins a run used are free for the next one, and microcontroller.reset()
restarts the whole board with its drive intact."""
import pytest

from conftest import needs_firmware
from cycle_helpers import PRESS_ANY_KEY, PROMPT, cat, put, until, usb_board
from pins_support import ferrule_control

pytestmark = needs_firmware


@pytest.fixture
def board(start_board, tmp_path):
    board = usb_board(start_board, tmp_path, "--control", str(tmp_path / "control.sock"),
                      "--attach", "i2c:eeprom:0x50", "--attach", "encoder:P1_18:P1_20")
    until(board, PRESS_ANY_KEY)
    board.control = ferrule_control.Control(str(tmp_path / "control.sock"))
    yield board
    board.control.close()


def rerun(board):
    """Ctrl-D at the wait prompt; the output of the next run."""
    board.send(b"\x04")
    out = until(board, PRESS_ANY_KEY)
    assert out.startswith(b"soft reboot\r\n"), out
    return out


def lines_with(out, word):
    return [line for line in out.decode().splitlines() if line.startswith(word)]


I2C_RUN = """\
import board
i2c = board.I2C()
print("same", i2c is board.I2C(), "id", id(i2c))
try:
    i2c.scan()
    print("unlocked scan ran")
except RuntimeError as e:
    print("unlocked", e)
print("lock", i2c.try_lock())
print("scan", [hex(a) for a in i2c.scan()])
i2c.writeto(0x50, bytes([0x20, {value}]))
back = bytearray(1)
i2c.writeto_then_readfrom(0x50, b"\\x20", back)
print("read", back[0])
spi = board.SPI()
try:
    spi.write(b"\\x00")
    print("spi unlocked write ran")
except RuntimeError as e:
    print("spi unlocked", e)
print("spi lock", spi.try_lock(), spi.try_lock())
{ending}
"""


def test_the_board_i2c_is_one_object_across_runs_and_works_after_each_reload(board):
    # The first run ends holding the locks (twice on SPI); the next run
    # starts with both buses unlocked all the same.
    put(board, "code.py", I2C_RUN.format(value=7, ending="raise ValueError('left locked')"))
    first = until(board, PRESS_ANY_KEY).rsplit(b"soft reboot", 1)[1]
    assert b"ValueError: left locked" in first
    put(board, "code.py", I2C_RUN.format(value=9, ending="i2c.unlock(); spi.unlock(); spi.unlock()"))
    second = until(board, PRESS_ANY_KEY).rsplit(b"soft reboot", 1)[1]
    third = rerun(board)
    runs = [first, second, third]
    for out in runs:
        assert lines_with(out, "unlocked") == ["unlocked Function requires lock"]
        assert lines_with(out, "lock ") == ["lock True"]
        assert lines_with(out, "scan") == ["scan ['0x50']"]
        assert lines_with(out, "spi unlocked") == ["spi unlocked Function requires lock"]
        assert lines_with(out, "spi lock") == ["spi lock True True"]
    assert [lines_with(out, "read") for out in runs] == [["read 7"], ["read 9"], ["read 9"]]
    same = [lines_with(out, "same")[0] for out in runs]
    assert same[0].startswith("same True id ") and same.count(same[0]) == 3, same
    # The last run's transfers reached the device model.
    log = [entry.split(" ", 1)[1] for entry in board.control.lines("i2c log")]
    assert log[-2:] == ["0x50 W:2009 ok", "0x50 W:20 R:09 ok"], log[-4:]


PIN_RUN = """\
import board, digitalio, microcontroller
out = digitalio.DigitalInOut(board.D3)
out.switch_to_output({level})
probe = digitalio.DigitalInOut(board.D4)
probe.switch_to_input(digitalio.Pull.{pull})
print("probe", probe.value)
led = digitalio.DigitalInOut(board.LED)
led.switch_to_output(True)
print("led", led.value)
led.deinit()
"""


def test_pins_a_run_used_are_usable_in_the_next_run_and_in_the_repl(board):
    put(board, "code.py", PIN_RUN.format(level=True, pull="UP"))
    until(board, PRESS_ANY_KEY)
    # A pin keeps the configuration the program last gave it once the run
    # is over: D3 (P0_00) still drives high, D4 (P0_20) still pulls up.
    assert board.control.request("pin read P0_00") == "1 0x20000 0"
    assert board.control.request("pin read P0_20").split()[:2] == ["1", "0x10010"]
    put(board, "code.py", PIN_RUN.format(level=False, pull="DOWN"))
    out = until(board, PRESS_ANY_KEY).rsplit(b"soft reboot", 1)[1]
    assert lines_with(out, "probe") == ["probe False"] and lines_with(out, "led") == ["led True"]
    assert board.control.request("pin read P0_00") == "0 0x20000 0"
    out = rerun(board)
    assert b"Traceback" not in out and lines_with(out, "led") == ["led True"]

    board.send(b"x")
    until(board, PROMPT)
    board.send(b"import board, digitalio\r")
    until(board, PROMPT)
    board.send(b"d = digitalio.DigitalInOut(board.LED); d.switch_to_output(False); print('repl', d.value)\r")
    assert b"repl False\r\n" in until(board, PROMPT)
    assert board.control.request("pin read P0_12") == "0 0x20000 0"
    board.send(b"\x04")
    out = until(board, PRESS_ANY_KEY)
    assert b"soft reboot\r\n" in out and lines_with(out, "led") == ["led True"]


ENCODER_RUN = """\
import board, rotaryio
enc = rotaryio.IncrementalEncoder(board.D5, board.D6)
print("start", enc.position)
while enc.position == 0:
    pass
print("turned", enc.position)
"""


def test_an_encoder_a_run_leaves_behind_stops_counting_and_its_pins_serve_the_next_run(board):
    put(board, "code.py", ENCODER_RUN)
    assert b"start 0\r\n" in until(board, b"start 0\r\n")
    board.control.request("encoder turn P1_18 4")
    assert b"turned 1\r\n" in until(board, PRESS_ANY_KEY)
    # The run ended with its encoder alive; turning now reaches nothing of it.
    board.control.request("encoder turn P1_18 -40 2")
    board.send(b"\x04")
    until(board, b"start 0\r\n")
    board.control.request("encoder turn P1_18 -4")
    out = until(board, PRESS_ANY_KEY)
    assert b"turned -1\r\n" in out and b"Traceback" not in out


RESET_RUN = """\
import supervisor
print("reason", supervisor.runtime.run_reason)
"""


@pytest.mark.parametrize("trigger", [
    # Safe mode asked for on the next reset: this board keeps nothing across
    # a reset, so the next start is a normal one.
    b"microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE); microcontroller.reset()",
    b"microcontroller.reset()",
    # Unbalanced interrupt enabling restarts the board (into safe mode where
    # a reason survives the reset).
    b"microcontroller.enable_interrupts()",
])
def test_a_reset_restarts_the_board_from_scratch_with_its_drive(board, trigger):
    put(board, "code.py", RESET_RUN)
    until(board, PRESS_ANY_KEY)
    pid = board.process.pid
    board.send(b"x")
    until(board, PROMPT)
    board.send(b"import microcontroller\r")
    until(board, PROMPT)
    board.send(trigger + b"\r")
    out = until(board, PRESS_ANY_KEY).split(trigger, 1)[1]
    assert PROMPT not in out and b"soft reboot" not in out
    assert b"reason supervisor.RunReason.STARTUP\r\n" in out
    assert b"safe mode" not in out
    assert board.alive() and board.process.pid == pid  # the simulator re-executed itself
    assert cat(board, "code.py").decode() == RESET_RUN
    # The control socket is served again by the new start.
    with ferrule_control.Control(str(board.tmp / "control.sock")) as ctl:
        assert int(ctl.request("uptime")) > 0


def test_a_file_written_just_before_a_reset_is_on_the_drive_after_it(board):
    put(board, "boot.py", "import storage\nstorage.remount('/', readonly=False)\n")
    put(board, "code.py", """\
import microcontroller
try:
    print("found", open("/note.txt").read())
except OSError:
    with open("/note.txt", "w") as f:
        f.write("kept")
    microcontroller.reset()
""")
    until(board, PRESS_ANY_KEY)
    board.send(b"x")
    until(board, PROMPT)
    board.send(b"import microcontroller; microcontroller.reset()\r")
    # boot.py makes the drive writable for code.py, which writes its note
    # and resets at once; the start after that finds the note.
    out = until(board, PRESS_ANY_KEY, timeout=20)
    assert b"found kept\r\n" in out
    assert cat(board, "note.txt") == b"kept"
