"""The board's I2C and SPI buses against device models attached with
--attach, checked from outside through the control socket's bus logs."""
import pytest

from pins_support import STEPS, RunningProgram

PRELUDE = STEPS + """\
from brambling_bus_device.i2c_device import I2CDevice
from brambling_bus_device.spi_device import SPIDevice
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


SPI_PROGRAM = PRELUDE + """\
flash_cs = digitalio.DigitalInOut(board.CS)
other_cs = digitalio.DigitalInOut(board.INT)
flash = SPIDevice(spi, flash_cs, baudrate=1000000)
other = SPIDevice(spi, other_cs, baudrate=2000000, phase=1, extra_clocks=9)
step("go")
answer = bytearray(3)
with flash as bus:
    bus.write(b"\\x00\\x01\\x9f", start=-1)
    bus.readinto(answer, write_value=0xFF)
print("id", answer.hex())
with other as bus:
    bus.write(b"\\x01\\x02")
with flash as bus:
    bus.write(b"\\x05")
# Both selected at once: a wiring fault the bus log flags.
spi.try_lock()
flash_cs.value = False
other_cs.value = False
spi.write(b"\\xaa")
flash_cs.value = True
other_cs.value = True
# A long transfer takes its time on the wire: 1000 bytes at 100 kHz.
spi.configure(baudrate=100000)
spi.write(bytes(1000))
spi.write(b"\\x01")
spi.unlock()
step("done")
"""


def test_spi_routes_by_chip_select_and_logs_mode_frequency_and_timing(tmp_path):
    program = RunningProgram(tmp_path, SPI_PROGRAM, "--attach", "spi:recorder:P0_10", "--attach", "spi:recorder:P1_22")
    ctl = program.control
    try:
        assert program.read_line() == "go"
        ctl.request("spi reply P0_10 00c22817")
        ctl.request("spi log clear")
        program.press()
        assert program.read_line() == "id c22817"
        assert program.read_line() == "done"
        log = [line.split(" ", 1) for line in ctl.lines("spi log")]
        ticks = [int(t) for t, _ in log]
        entries = [rest for _, rest in log]
        assert entries[:6] == [
            "1000000 0 8 P0_10 out=9f in=00",
            "1000000 0 8 P0_10 out=ffffff in=c22817",
            "2000000 2 8 P1_22 out=0102 in=ffff",
            "2000000 2 8 - out=ff in=ff",          # extra clocks, after the select is released
            "2000000 2 8 - out=ff in=ff",
            "1000000 0 8 P0_10 out=05 in=ff",
        ]
        assert entries[6] == "1000000 0 8 P0_10+P1_22 out=aa in=ff conflict"
        assert entries[7].startswith("100000 0 8 - out=0000")
        assert entries[8] == "100000 0 8 - out=01 in=ff"
        assert ticks[8] - ticks[7] >= 800  # 8000 bits at 100 kHz: 80 ms of 10 kHz ticks
        # The devices saw only their own traffic; a select ends when the chip
        # select is first driven high (idle) and after each use.
        assert ctl.request("spi received P0_10") == "9fffffff05aa 4"
        assert ctl.request("spi received P1_22") == "0102aa 3"
        program.press()
        assert program.wait() == 0
    finally:
        program.stop()


def test_ctrl_c_ends_a_transfer_that_would_take_minutes(tmp_path):
    program = RunningProgram(tmp_path, """\
import board
spi = board.SPI()
spi.try_lock()
spi.configure(baudrate=1000)
print("sending")
spi.write(bytes(100000))
print("not reached")
""")
    try:
        assert program.read_line() == "sending"
        program.send(b"\x03")
        lines = [program.read_line() for _ in range(3)]
        assert lines[0] == "Traceback (most recent call last):"
        assert lines[-1].startswith(("OSError", "KeyboardInterrupt")), lines
        assert program.wait() == 1
    finally:
        program.stop()
