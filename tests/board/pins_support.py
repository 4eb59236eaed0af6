"""A program run on the simulated board with its control socket open:
`RunningProgram` starts `ferrule run prog.py --control SOCKET`, reads the
program's console output line by line with a time limit, and gives a
`Control` client (tools/ferrule-control) on the socket."""
import importlib.machinery
import importlib.util
import os
import select
import subprocess
import time

from conftest import FERRULE, ROOT, WAIT


def load_control_module():
    path = str(ROOT / "tools" / "ferrule-control")
    loader = importlib.machinery.SourceFileLoader("ferrule_control", path)
    spec = importlib.util.spec_from_loader("ferrule_control", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


ferrule_control = load_control_module()

# The start of a program that a test walks through: step(name) prints the
# name and waits for a press of the user button (RunningProgram.press),
# acknowledging it on D2 (P0_27) so that the test never outruns it;
# attempt(label, fn) prints what fn returns or raises.
STEPS = """\
import board, digitalio
button = digitalio.DigitalInOut(board.USER_SW2)
button.switch_to_input(digitalio.Pull.UP)
ack = digitalio.DigitalInOut(board.D2)
ack.switch_to_output(False)
def step(name):
    print(name)
    while button.value:
        pass
    ack.value = True
    while not button.value:
        pass
    ack.value = False
def attempt(label, fn):
    try:
        result = fn()
        print(label, "ok" if result is None else result)
    except OSError as e:
        print(label, "OSError", e.errno if e.errno is not None else e)
    except Exception as e:
        print(label, type(e).__name__, e)
"""


class RunningProgram:
    def __init__(self, tmp_path, source, *args):
        self.path = tmp_path / "prog.py"
        self.path.write_text(source)
        self.socket_path = str(tmp_path / "control.sock")
        self.process = subprocess.Popen(
            # A drive of its own: a drive file is locked by the board using it.
            [FERRULE, "run", str(self.path), "--control", self.socket_path,
             "--log", str(tmp_path / "rtos.log"), "--drive", str(tmp_path / "drive.img"), *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pending = b""
        self.control = ferrule_control.Control(self.socket_path, timeout=WAIT)

    def read_line(self, timeout=WAIT):
        """The program's next line of output (without the line end)."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            out = self.process.stdout
            if left <= 0 or not select.select([out], [], [], left)[0]:
                raise TimeoutError(f"no line from the program, got {self.pending!r}")
            chunk = os.read(out.fileno(), 4096)
            if not chunk:
                raise EOFError(f"the program ended: {self.pending!r} {self.process.stderr.read()!r}")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.rstrip(b"\r").decode()

    def send(self, data):
        """Types bytes on the program's console."""
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def press(self, pin="P0_11", ack="P0_27", timeout=WAIT):
        """Presses and releases the button of a STEPS program, each time
        waiting until the program has acknowledged on `ack`."""
        self.control.drive(pin, 0)
        self.wait_for_level(ack, 1, timeout)
        self.control.release(pin)
        self.wait_for_level(ack, 0, timeout)

    def wait_for_level(self, pin, level, timeout=WAIT):
        """Waits for the pin's level; a program that ends meanwhile (after
        its last step) ends the wait too."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.control.pin_level(pin) == level:
                    return
            except (BrokenPipeError, ConnectionResetError, EOFError):
                self.process.stdin.close()
                self.process.wait(timeout)
                return
            if time.monotonic() > deadline:
                raise TimeoutError(f"{pin} did not go to {level}")
            time.sleep(0.002)

    def wait(self, timeout=WAIT):
        """The exit status, once the program has ended (the console's input
        is closed first: the board leaves only after it)."""
        self.control.close()
        if not self.process.stdin.closed:
            self.process.stdin.close()
        return self.process.wait(timeout)

    def stop(self):
        self.control.close()
        if not self.process.stdin.closed:
            self.process.stdin.close()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
