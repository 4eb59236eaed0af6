"""The board's I2C and SPI buses against device models attached with
--attach, checked from outside through the control socket's bus logs."""
import pytest

from pins_support import RunningProgram

PRELUDE = """\
import board, digitalio
from brambling_bus_device.i2c_device import I2CDevice
from brambling_bus_device.spi_device import SPIDevice
button = digitalio.DigitalInOut(board.USER_SW2)
button.switch_to_input(digitalio.Pull.UP)
def step(name):
    print(name)
    while button.value:
        pass
    while not button.value:
        pass
def attempt(label, fn):
    try:
        fn()
        print(label, "ok")
    except OSError as e:
        print(label, "OSError", e.errno)
i2c = board.I2C()
spi = board.SPI()
"""

I2C_PROGRAM = PRELUDE + """\
sensor = I2CDevice(i2c, 0x48)
def temperature():
    raw = bytearray(2)
    with sensor:
        sensor.write_then_readinto(b"\\x00", raw)
    value = raw[0] << 8 | raw[1]
    return (value - 65536 if value & 0x8000 else value) / 256
print("temp", temperature())
step("set temperature")
print("temp", temperature())
eeprom = I2CDevice(i2c, 0x50)
def store():
    with eeprom:
        eeprom.write(bytes([0x10, 0xDE, 0xAD]))
step("inject faults")
attempt("nack", store)
attempt("busy", store)
attempt("not supported", store)
attempt("healed", store)
back = bytearray(2)
with eeprom:
    eeprom.write_then_readinto(b"\\x10", back)
print("read back", back.hex())
i2c.try_lock()
print("scan", [hex(a) for a in i2c.scan()])
i2c.unlock()
step("done")
"""


def test_i2c_devices_faults_and_the_transaction_log(tmp_path):
    program = RunningProgram(tmp_path, I2C_PROGRAM, "--attach", "i2c:temp:0x48:21.5", "--attach", "i2c:eeprom:0x50")
    ctl = program.control
    try:
        assert program.read_line() == "temp 21.5"
        assert program.read_line() == "set temperature"
        ctl.request("i2c temp 0x48 -3.25")
        program.press()
        assert program.read_line() == "temp -3.25"
        assert program.read_line() == "inject faults"
        for errno in (5, 16, 134):
            ctl.request(f"i2c fail 0x50 {errno}")
        ctl.request("i2c log clear")
        program.press()
        assert [program.read_line() for _ in range(4)] == [
            "nack OSError 5", "busy OSError 16", "not supported OSError 95", "healed ok"]
        assert program.read_line() == "read back dead"
        assert program.read_line() == "scan ['0x48', '0x50']"
        assert program.read_line() == "done"
        log = [line.split(" ", 1)[1] for line in ctl.lines("i2c log")]
        assert log[:6] == [
            "0x50 (injected) nack", "0x50 (injected) error -16", "0x50 (injected) error -134",
            "0x50 W:10dead ok", "0x50 W:10 R:dead ok", "0x08 W: nack"]
        probes = [line for line in log[5:] if line.endswith(" W: ok")]
        assert probes == ["0x48 W: ok", "0x50 W: ok"]
        assert len(log) == 6 + (0x77 - 0x08)
        program.press()
        assert program.wait() == 0
    finally:
        program.stop()
