# The board's buses with nothing attached: locking, argument checks and what
# an empty bus answers.
import board
import busio
import digitalio
from brambling_bus_device.i2c_device import I2CDevice
from brambling_bus_device.spi_device import SPIDevice


def attempt(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__, e)


i2c = board.I2C()
spi = board.SPI()
print(i2c is board.I2C(), i2c is board.ARDUINO_I2C(), board.MIKROBUS_SPI() is spi, type(i2c).__name__)

# Nothing works without the lock; nested locks hold until the last unlock.
attempt("scan unlocked", i2c.scan)
attempt("write unlocked", lambda: spi.write(b"x"))
print(i2c.try_lock(), i2c.try_lock())
i2c.unlock()
attempt("scan after one unlock", i2c.scan)
i2c.unlock()
attempt("scan after both", i2c.scan)
i2c.unlock()  # one too many: harmless
attempt("probe after extra unlock", lambda: i2c.probe(0x50))

i2c.try_lock()
attempt("probe empty bus", lambda: i2c.probe(0x3C))
attempt("writeto nobody", lambda: i2c.writeto(0x3C, b""))
attempt("readfrom_into empty", lambda: i2c.readfrom_into(0x3C, bytearray(0)))
attempt("readfrom_into empty slice", lambda: i2c.readfrom_into(0x3C, bytearray(4), start=3, end=1))
attempt("then_readfrom empty in", lambda: i2c.writeto_then_readfrom(0x3C, b"\x00", bytearray(2), in_start=2))
attempt("writeto bad buffer", lambda: i2c.writeto(0x3C, 5))
attempt("readfrom_into bytes", lambda: i2c.readfrom_into(0x3C, b"ab"))
i2c.unlock()

spi.try_lock()
for kwargs in ({"polarity": 2}, {"phase": -1}, {"bits": 7}, {"bits": 10}):
    attempt("configure %r" % kwargs, lambda: spi.configure(**kwargs))
attempt("configure positional", lambda: spi.configure(1000000))
spi.configure(baudrate=250000, phase=1, bits=9)
print("frequency", spi.frequency)
buf = bytearray(b"\x00" * 4)
spi.readinto(buf)
print("floating MISO", buf)
attempt("unequal", lambda: spi.write_readinto(b"abc", bytearray(2)))
attempt("equal slices", lambda: spi.write_readinto(b"abcd", bytearray(6), in_start=1, in_end=-1))
attempt("empty write", lambda: spi.write(b"abc", start=3))
spi.unlock()

# Building buses from pins is refused on this board, after the pins are checked.
attempt("busio.I2C", lambda: busio.I2C(board.SCL, board.SDA))
attempt("busio.I2C bad pin", lambda: busio.I2C(1, board.SDA))
attempt("busio.SPI", lambda: busio.SPI(board.SCK, MOSI=board.MOSI))
attempt("busio.SPI no data pins", lambda: busio.SPI(board.SCK))
attempt("board.I2C(1)", lambda: board.I2C(1))

# Bus devices.
attempt("I2CDevice nobody", lambda: I2CDevice(i2c, 0x50))
print("lock released after failed probe", i2c.try_lock())
i2c.unlock()
quiet = I2CDevice(i2c, 0x50, probe=False)
with quiet:
    attempt("locked inside with", lambda: i2c.probe(0x50))
attempt("unlocked after with", lambda: i2c.probe(0x50))
attempt("SPIDevice pin", lambda: SPIDevice(spi, board.CS))
cs = digitalio.DigitalInOut(board.CS)
device = SPIDevice(spi, cs, cs_active_value=True, baudrate=1000000, polarity=1)
print("idle chip select", cs.value)
with device as bus:
    print("active chip select", cs.value, bus is spi, spi.frequency)
print("released chip select", cs.value)

# The UART: one board object, no methods on this board.
uart = board.UART()
print(type(uart).__name__, uart is board.FLEXCOMM3(), [n for n in dir(uart) if not n.startswith("__")])
attempt("busio.UART", lambda: busio.UART(board.TX, board.RX))
