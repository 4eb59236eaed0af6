# The bus-device objects call their bus by method name, so a Python object
# can stand in for the bus and show exactly what is called.
import board
import digitalio
from brambling_bus_device.i2c_device import I2CDevice
from brambling_bus_device.spi_device import SPIDevice


class FakeBus:
    def __init__(self, busy=0, answer=True):
        self.busy = busy
        self.answer = answer
        self.calls = []

    def try_lock(self):
        self.calls.append("try_lock")
        if self.busy:
            self.busy -= 1
            return False
        return True

    def unlock(self):
        self.calls.append("unlock")

    def probe(self, address):
        self.calls.append(("probe", hex(address)))
        return self.answer

    def readfrom_into(self, address, buffer, **kw):
        self.calls.append(("readfrom_into", hex(address), len(buffer), sorted(kw.items())))

    def writeto(self, address, buffer, **kw):
        self.calls.append(("writeto", hex(address), bytes(buffer), sorted(kw.items())))

    def writeto_then_readfrom(self, address, out_buffer, in_buffer, **kw):
        self.calls.append(("writeto_then_readfrom", hex(address), sorted(kw.items())))

    def configure(self, **kw):
        self.calls.append(("configure", sorted(kw.items())))

    def write(self, buffer):
        self.calls.append(("write", bytes(buffer)))


def show(bus):
    for call in bus.calls:
        print(" ", call)
    bus.calls.clear()


bus = FakeBus(busy=2)
dev = I2CDevice(bus, 0x3C)
print("probe at creation")
show(bus)
with dev:
    dev.readinto(bytearray(4))
    dev.readinto(bytearray(4), start=1, end=3)
    dev.write(b"\x01\x02", end=-1)
    dev.write_then_readinto(b"\x00", bytearray(2), out_end=1, in_start=1)
print("calls")
show(bus)
I2CDevice(bus, 0x3C, probe=False)
print("no probe", bus.calls)
try:
    I2CDevice(FakeBus(answer=False), 0x29)
except ValueError as e:
    print(e)


class Raising(FakeBus):
    def probe(self, address):
        raise RuntimeError("probe failed")


raising = Raising()
try:
    I2CDevice(raising, 0x10)
except RuntimeError as e:
    print(e, raising.calls[-1])

cs = digitalio.DigitalInOut(board.D7)
spi_bus = FakeBus(busy=1)
spi_dev = SPIDevice(spi_bus, cs, baudrate=500000, polarity=1, phase=1, extra_clocks=17)
print("chip select idle", cs.value)
with spi_dev as got:
    print("inside", got is spi_bus, cs.value)
show(spi_bus)
print("after", cs.value)
plain = SPIDevice(spi_bus)
with plain:
    pass
show(spi_bus)
