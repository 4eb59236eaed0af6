"""A rotary encoder model turned through the control socket while a
program counts its detents with rotaryio."""
from pins_support import STEPS, RunningProgram

PROGRAM = STEPS + """\
import rotaryio
enc = rotaryio.IncrementalEncoder(board.D3, board.PWM)
step("ready")
print("position", enc.position)
enc.divisor = 1
step("quarters")
print("position", enc.position)
enc.position = 100
enc.divisor = 4
step("bouncy")
print("position", enc.position)
enc.deinit()
step("deinit")
"""


def test_detents_are_counted_through_bounce_in_both_directions(tmp_path):
    program = RunningProgram(tmp_path, PROGRAM, "--attach", "encoder:P0_00:P0_01")
    ctl = program.control
    try:
        assert program.read_line() == "ready"
        ctl.request("encoder turn P0_00 12")   # three detents forward
        ctl.request("encoder turn P0_00 -4")   # one back
        program.press()
        assert program.read_line() == "position 2"
        assert program.read_line() == "quarters"
        ctl.request("encoder turn P0_00 -3")
        program.press()
        assert program.read_line() == "position -1"
        assert program.read_line() == "bouncy"
        # Three quarters forward (chattering) back to the detent leave the
        # decoder three transitions up; eight back then cross only one detent.
        ctl.request("encoder turn P0_00 3 5")
        ctl.request("encoder turn P0_00 -8 3")
        program.press()
        assert program.read_line() == "position 99"
        assert program.read_line() == "deinit"
        ctl.request("encoder turn P0_00 40 2")  # nothing listens any more
        assert ctl.request("pin read P0_00").split()[1] == "0x10010"
        program.press()
        assert program.wait() == 0
    finally:
        program.stop()
