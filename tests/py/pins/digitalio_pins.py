# DigitalInOut, the pin tables and the enum classes, on lines nothing
# outside drives.
import board
import digitalio
import microcontroller

Pull = digitalio.Pull
Direction = digitalio.Direction
DriveMode = digitalio.DriveMode


def attempt(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__, e)


# Names: the first board name wins; pins outside the board table print
# under microcontroller.pin.
for pin in (board.SCK, board.MISO, board.SDA, board.LED0, board.D3, board.AN,
            microcontroller.pin.P0_04, microcontroller.pin.P1_31):
    print(pin)
print(board.board_id, board.LED is microcontroller.pin.P0_12, board.D10 is board.SCK)
print(board.__name__)
print(len([k for k in dir(microcontroller.pin) if k.startswith("P")]))
print(Pull.UP, Pull.DOWN, Direction.INPUT, Direction.OUTPUT, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN)
print(Pull.UP is Pull.UP, Pull.UP == Pull.DOWN)

# A fresh object is an input with no pull.
d = digitalio.DigitalInOut(board.D3)
print(d.direction, d.pull)
attempt("drive_mode of input", lambda: d.drive_mode)
attempt("value= on input", lambda: setattr(d, "value", True))

# Pulls decide an undriven input.
d.switch_to_input(Pull.UP)
print("pull up", d.pull, d.value)
d.pull = Pull.DOWN
print("pull down", d.pull, d.value)
d.switch_to_input()
print("no pull", d.pull)
attempt("pull=1", lambda: setattr(d, "pull", 1))
attempt("switch_to_input(pull=1)", lambda: d.switch_to_input(pull=1))

# Outputs.
d.switch_to_output()
print("default output", d.value, d.drive_mode)
attempt("pull of output", lambda: d.pull)
d.switch_to_output(True, DriveMode.OPEN_DRAIN)
print("open drain", d.value, d.drive_mode)
d.switch_to_output(drive_mode=5)
print("drive_mode=5", d.drive_mode)
d.drive_mode = DriveMode.OPEN_DRAIN
print(d.drive_mode)
d.drive_mode = "anything"
print(d.drive_mode)
d.value = []
print("falsy", d.value)
d.value = "x"
print("truthy", d.value)

# Direction setter: output starts low push-pull, input drops the pull.
d.switch_to_input(Pull.UP)
d.direction = Direction.OUTPUT
print(d.direction, d.value, d.drive_mode)
d.direction = Direction.INPUT
print(d.direction, d.pull)
attempt("direction=1", lambda: setattr(d, "direction", 1))

# Two objects on one pin both drive the same line; an output reports what it
# wrote, not what the line does.
a = digitalio.DigitalInOut(board.D4)
b = digitalio.DigitalInOut(board.D4)
a.switch_to_output(True)
print("shared line", b.value)
b.switch_to_input(Pull.DOWN)
print("output keeps its value", a.value, b.value)

# Argument checks.
attempt("DigitalInOut(3)", lambda: digitalio.DigitalInOut(3))
attempt("DigitalInOut()", lambda: digitalio.DigitalInOut())
attempt("pull=None kw", lambda: digitalio.DigitalInOut(board.D3, pull=None))
attempt("Pull()", lambda: Pull())
attempt("Pin()", lambda: microcontroller.Pin())

# End of life.
d.deinit()
d.deinit()
for name in ("value", "direction", "pull"):
    attempt(name + " after deinit", lambda: getattr(d, name))
attempt("switch_to_output after deinit", lambda: d.switch_to_output())
with digitalio.DigitalInOut(board.D5) as e:
    print("inside with", e.direction)
attempt("after with", lambda: e.value)
attempt("__exit__ arity", lambda: a.__exit__())
