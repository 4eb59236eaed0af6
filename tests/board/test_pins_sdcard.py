"""SD cards on the SPI bus: a card image made with mkfs.fat mounted at /sd,
written from Python and checked with fsck.fat and mtools; the protocol seen
by the card model; capacities and faults."""
import os
import shutil
import subprocess

import pytest

from pins_support import STEPS, RunningProgram

pytestmark = pytest.mark.skipif(not (shutil.which("mkfs.fat") and shutil.which("mdir")),
                                reason="needs dosfstools and mtools")

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def make_image(tmp_path, name="card.img", megabytes=32, fat="16"):
    image = tmp_path / name
    with open(image, "wb") as f:
        f.truncate(megabytes * 1024 * 1024)
    subprocess.run(["mkfs.fat", "-F", fat, "-n", "FERRULESD", str(image)], check=True, capture_output=True)
    return image


WRITE_FILES = """\
import board, os, sdcardio, storage
sd = sdcardio.SDCard(board.SPI(), board.CS)
print("blocks", sd.count())
storage.mount(storage.VfsFat(sd), "/sd")
with open("/sd/hello.txt", "w") as f:
    for i in range(200):
        f.write("line %d from the board\\n" % i)
os.mkdir("/sd/logs")
with open("/sd/logs/data.bin", "wb") as f:
    f.write(bytes(range(256)) * 64)
print(sorted(os.listdir("/sd")), os.listdir("/sd/logs"))
with open("/sd/hello.txt") as f:
    print(f.read().count("\\n"))
storage.umount("/sd")
sd.deinit()
print("done")
"""


@pytest.mark.parametrize("kind, fat", [("sdhc", "16"), ("sdsc", "16"), ("v1", "12")])
def test_a_mkfs_image_mounts_and_python_writes_files_that_fsck_and_mtools_accept(tmp_path, kind, fat):
    image = make_image(tmp_path, megabytes=32 if fat == "16" else 4, fat=fat)
    program = RunningProgram(tmp_path, WRITE_FILES, "--attach", f"sd:P0_10:{image}:{kind}")
    try:
        blocks = (32 if fat == "16" else 4) * 2048
        assert program.read_line(timeout=30) == f"blocks {blocks}"
        assert program.read_line(timeout=60) == "['hello.txt', 'logs'] ['data.bin']"
        assert program.read_line(timeout=30) == "200"
        assert program.read_line(timeout=30) == "done"
        assert program.wait(timeout=30) == 0
    finally:
        program.stop()
    fsck = subprocess.run(["fsck.fat", "-n", str(image)], capture_output=True, text=True)
    assert fsck.returncode == 0, fsck.stdout + fsck.stderr
    listing = subprocess.run(["mdir", "-i", str(image), "-b", "::/"], capture_output=True, text=True, env=MTOOLS)
    assert sorted(os.path.basename(p.rstrip("/")) for p in listing.stdout.split()) == ["hello.txt", "logs"]
    text = subprocess.run(["mtype", "-i", str(image), "::/hello.txt"], capture_output=True, env=MTOOLS).stdout
    assert text == b"".join(b"line %d from the board\n" % i for i in range(200))
    copy = tmp_path / "data.bin"
    subprocess.run(["mcopy", "-i", str(image), "::/logs/data.bin", str(copy)], check=True, env=MTOOLS)
    assert copy.read_bytes() == bytes(range(256)) * 64


PROTOCOL = STEPS + """\
import sdcardio
spi = board.SPI()
sd = sdcardio.SDCard(spi, board.CS)
block = bytearray(512)
step("streams")
sd.writeblocks(10, bytes([1]) * 512)
sd.writeblocks(11, bytes([2]) * 512)
sd.writeblocks(20, bytes([3]) * 1024)
sd.readblocks(10, block)
print("read back", block[0])
step("errors")
attempt("odd buffer", lambda: sd.readblocks(0, bytearray(1000)))
attempt("past the end", lambda: sd.readblocks(sd.count() - 1, bytearray(1024)))
attempt("empty", lambda: sd.readblocks(5, bytearray(0)))
step("reject")
attempt("rejected write", lambda: sd.writeblocks(30, bytes(512)))
attempt("next write", lambda: sd.writeblocks(30, bytes(512)))
step("mute")
attempt("silent card", lambda: sd.readblocks(0, block))
attempt("answers again", lambda: sd.readblocks(0, block))
sd.deinit()
sd.deinit()
attempt("count after deinit", sd.count)
cs = digitalio.DigitalInOut(board.CS)
print("chip select free again", cs.direction)
cs.deinit()
step("capacities")
attempt("big card", lambda: sdcardio.SDCard(spi, board.CS).count())
step("too big")
attempt("huge card", lambda: sdcardio.SDCard(spi, board.CS))
step("no card")
attempt("no card", lambda: sdcardio.SDCard(spi, board.CS))
attempt("spi must be a bus", lambda: sdcardio.SDCard(board.I2C(), board.CS))
attempt("cs must be a pin", lambda: sdcardio.SDCard(spi, 5))
"""


def test_the_protocol_the_card_sees_and_what_faults_give(tmp_path):
    image = tmp_path / "raw.img"
    with open(image, "wb") as f:
        f.truncate(4 * 1024 * 1024)
    program = RunningProgram(tmp_path, PROTOCOL, "--attach", f"sd:P0_10:{image}:sdsc")
    ctl = program.control
    try:
        assert program.read_line(timeout=30) == "streams"
        init = ctl.lines("sd commands P0_10")
        assert init[0] == "CMD0 0x00000000" and "CMD8 0x000001aa" in init
        assert "CMD55 0x00000000" in init and "ACMD41 0x40000000" in init
        assert init[-2:] == ["CMD9 0x00000000", "CMD16 0x00000200"]
        program.press()
        assert program.read_line(timeout=30) == "read back 1"
        after = ctl.lines("sd commands P0_10")[len(init):]
        # Byte addresses on a standard-capacity card; one stream for blocks
        # 10 and 11, a new one for 20, closed before the read.
        assert after == ["CMD25 0x00001400", "STOP", "CMD25 0x00002800", "STOP", "CMD17 0x00001400"]
        data = image.read_bytes()
        assert data[10 * 512:12 * 512] == bytes([1]) * 512 + bytes([2]) * 512
        assert data[20 * 512:22 * 512] == bytes([3]) * 1024

        assert program.read_line() == "errors"
        program.press()
        assert program.read_line() == "odd buffer ValueError Buffer must be a multiple of 512 bytes"
        assert program.read_line() == "past the end OSError 22"
        assert program.read_line() == "empty ok"
        assert program.read_line() == "reject"
        before = len(ctl.lines("sd commands P0_10"))
        ctl.request("sd reject P0_10 1")
        program.press()
        assert program.read_line() == "rejected write OSError 5"
        assert program.read_line() == "next write ok"
        assert ctl.lines("sd commands P0_10")[before:] == ["CMD25 0x00003c00", "CMD25 0x00003c00"]
        assert program.read_line() == "mute"
        ctl.request("sd mute P0_10 1")
        program.press()
        assert program.read_line(timeout=30).startswith("silent card OSError")
        assert program.read_line(timeout=30) == "answers again ok"
        assert program.read_line() == ("count after deinit ValueError Object has been deinitialized and can no "
                                       "longer be used. Create a new object.")
        assert program.read_line() == "chip select free again digitalio.Direction.INPUT"

        assert program.read_line() == "capacities"
        ctl.request(f"sd insert P0_10 {image} sdhc 0xFFFF")
        program.press()
        assert program.read_line(timeout=30) == "big card 67108864"
        assert program.read_line() == "too big"
        ctl.request(f"sd insert P0_10 {image} sdhc 0x3FFFFF")
        program.press()
        assert program.read_line(timeout=30) == "huge card OSError SD card capacity not supported"
        assert program.read_line() == "no card"
        ctl.request("sd remove P0_10")
        program.press()
        assert program.read_line(timeout=30) == "no card OSError no SD card"
        assert program.read_line() == "spi must be a bus TypeError spi must be of type SPI, not I2C"
        assert program.read_line() == "cs must be a pin TypeError 'int' object does not support 'DigitalInOut'"
        assert program.wait(timeout=30) == 0
    finally:
        program.stop()


def test_a_version_1_card_gets_cmd55_before_each_acmd41(tmp_path):
    image = tmp_path / "v1.img"
    with open(image, "wb") as f:
        f.truncate(2 * 1024 * 1024)
    program = RunningProgram(tmp_path, """\
import board, digitalio, sdcardio
sd = sdcardio.SDCard(board.SPI(), board.CS)
print("blocks", sd.count())
button = digitalio.DigitalInOut(board.USER_SW2)
button.switch_to_input(digitalio.Pull.UP)
print("wait")
while button.value:
    pass
""", "--attach", f"sd:P0_10:{image}:v1")
    try:
        assert program.read_line(timeout=30) == "blocks 4096"
        assert program.read_line() == "wait"
        commands = program.control.lines("sd commands P0_10")
        assert "CMD8 0x000001aa" in commands
        assert not any(c.startswith("CMD41") for c in commands), "CMD41 without CMD55 is illegal on a v1 card"
        acmds = [i for i, c in enumerate(commands) if c.startswith("ACMD41")]
        assert acmds and all(commands[i - 1].startswith("CMD55") for i in acmds)
        program.control.drive("P0_11", 0)
        assert program.wait() == 0
    finally:
        program.stop()


def test_a_card_left_inside_a_streamed_write_can_be_set_up_again(tmp_path):
    image = tmp_path / "card.img"
    with open(image, "wb") as f:
        f.truncate(4 * 1024 * 1024)
    program = RunningProgram(tmp_path, """\
import board, sdcardio
spi = board.SPI()
first = sdcardio.SDCard(spi, board.CS)
first.writeblocks(40, bytes([7]) * 512)  # the stream stays open
second = sdcardio.SDCard(spi, board.CS)
block = bytearray(512)
second.readblocks(40, block)
print("read back", block[0], second.count())
""", "--attach", f"sd:P0_10:{image}")
    try:
        assert program.read_line(timeout=30) == "read back 7 8192"
        assert program.wait(timeout=30) == 0
    finally:
        program.stop()
