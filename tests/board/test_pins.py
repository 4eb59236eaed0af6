"""Pins seen from outside the board through the control socket: what a
program drives shows in the timestamped pin log, and what the control
interface drives is what the program reads."""
import pytest

from pins_support import RunningProgram, ferrule_control

TICKS_PER_MS = 10  # RTOS ticks run at 10 kHz

BLINK_AND_BUTTON = """\
import board, digitalio, microcontroller
led = digitalio.DigitalInOut(board.LED)
led.switch_to_output(True)
for i in range(4):
    microcontroller.delay_us(20000)
    led.value = not led.value
print("toggled")
button = digitalio.DigitalInOut(board.USER_SW2)
button.switch_to_input(digitalio.Pull.UP)
print("idle", button.value)
while button.value:
    pass
print("pressed", button.value)
while not button.value:
    pass
print("released", button.value)
"""


@pytest.fixture
def program(tmp_path):
    running = RunningProgram(tmp_path, BLINK_AND_BUTTON)
    yield running
    running.stop()


def test_led_toggles_show_in_the_pin_log_and_a_pulled_up_input_reads_the_control_drive(program):
    assert program.read_line() == "toggled"
    led = [entry for entry in program.control.pin_log() if entry[1:3] == ("gpio0", 12)]
    assert [entry[3] for entry in led] == [1, 0, 1, 0, 1]
    assert not any(entry[4] for entry in led)
    gaps = [b[0] - a[0] for a, b in zip(led, led[1:])]
    assert all(gap >= 20 * TICKS_PER_MS for gap in gaps), gaps
    assert led[-1][0] <= int(program.control.request("uptime"))
    assert program.control.request("pin read P0_12").split()[0] == "1"

    assert program.read_line() == "idle True"
    assert program.control.request("pin read P0_11") == "1 0x10010 0"
    program.control.drive("P0_11", 0)
    assert program.read_line() == "pressed False"
    program.control.release("P0_11")  # the pull-up takes the line high again
    assert program.read_line() == "released True"
    assert program.wait() == 0


def test_bad_requests_are_answered_with_errors(program):
    ctl = program.control
    for request in ("pin read P2_00", "pin read P0_32", "pin read P0_1", "pin drive P0_05 2",
                    "pin fail P0_05 toggle 5", "frobnicate", "log everything", "port ready 3 1"):
        with pytest.raises(ferrule_control.ControlError):
            ctl.request(request)
    assert "quit" in ctl.lines("help")
    assert int(ctl.request("uptime")) > 0  # the connection survives its errors


def test_driving_against_an_output_is_flagged_as_a_conflict(tmp_path):
    program = RunningProgram(tmp_path, """\
import board, digitalio
out = digitalio.DigitalInOut(board.D3)
out.switch_to_output(True)
button = digitalio.DigitalInOut(board.USER_SW2)
button.switch_to_input(digitalio.Pull.UP)
print("driving")
while button.value:
    pass
""")
    try:
        assert program.read_line() == "driving"
        program.control.drive("P0_00", 0)
        assert program.control.request("pin read P0_00") == "1 0x20000 1"
        assert program.control.pin_log()[-1][1:] == ("gpio0", 0, 1, True)
        program.control.drive("P0_11", 0)
        assert program.wait() == 0
    finally:
        program.stop()
