"""Python's files on the board's drive, checked with outside tools: volumes
made by mkfs.fat and filled by mtools read correctly through open() and
os.listdir, and what Python writes is what mtools sees, on a volume that
fsck.fat finds clean.

The drive file stores each byte XORed with the erase value 0xFF (see
sim/devices/flash/drive_image.h); the FAT volume starts at its first byte.
"""
import os
import pathlib
import subprocess

import pytest

from conftest import FERRULE

DRIVE_BYTES = 0x39E0000  # the partition: what the simulator keeps by default
FLIP = bytes(b ^ 0xFF for b in range(256))
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def image_to_drive(image, drive):
    drive.write_bytes(image.read_bytes().translate(FLIP))


def drive_to_image(drive, image):
    image.write_bytes(drive.read_bytes().translate(FLIP))


def run_program(tmp_path, drive, source, timeout=60):
    program = tmp_path / "program.py"
    program.write_text(source)
    result = subprocess.run([FERRULE, "run", str(program), "--drive", str(drive)], capture_output=True,
                            timeout=timeout, cwd=tmp_path)
    assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
    return result.stdout.decode()


def mtools(*args):
    result = subprocess.run(list(args), capture_output=True, env=MTOOLS_ENV)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout


def fsck_clean(image):
    result = subprocess.run(["fsck.fat", "-n", str(image)], capture_output=True)
    assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()


def tree_by_mtools(image, path="::/"):
    """Every file under path (recursively) with its content, as mtools sees it."""
    listing = mtools("mdir", "-b", "-/", "-i", str(image), path).decode().splitlines()
    files = {}
    for entry in listing:
        if entry.endswith("/"):
            continue
        name = entry[len("::"):]
        files[name] = mtools("mtype", "-i", str(image), entry)
    return files


# The host's files: long names, several clusters, an empty file, a deep path.
HOST_FILES = {
    "/short.txt": b"short\n",
    "/A long file name with spaces.txt": b"long names are read back\n",
    "/lib/module_with_a_long_name.py": b"VALUE = 'imported from a long name'\n",
    "/lib/deep/er/still/data.bin": bytes(range(256)) * 37,
    "/empty": b"",
}

LIST_TREE = """
import os
def walk(path):
    for name in sorted(os.listdir(path)):
        full = path.rstrip('/') + '/' + name
        if os.stat(full)[0] & 0x4000:
            walk(full)
        else:
            with open(full, 'rb') as f:
                data = f.read()
            print(full, len(data), sum(data) & 0xffff)
walk('/')
import sys
sys.path.append('/lib')
import module_with_a_long_name
print(module_with_a_long_name.VALUE)
"""


@pytest.mark.parametrize("fat_bits,size_mb", [(12, 4), (16, 16), (32, 40)])
def test_python_reads_volumes_made_by_the_host(tmp_path, fat_bits, size_mb):
    image = tmp_path / "volume.img"
    with open(image, "wb") as f:
        f.truncate(size_mb * 1024 * 1024)
    options = ["-s", "1"] if fat_bits == 32 else []
    subprocess.run(["mkfs.fat", "-F", str(fat_bits), *options, str(image)], check=True, capture_output=True)
    for path, data in HOST_FILES.items():
        local = tmp_path / "payload"
        local.write_bytes(data)
        parts = path.split("/")[1:-1]
        for depth in range(1, len(parts) + 1):
            directory = "::/" + "/".join(parts[:depth])
            if subprocess.run(["mdir", "-i", str(image), directory], capture_output=True, env=MTOOLS_ENV).returncode:
                mtools("mmd", "-i", str(image), directory)
        mtools("mcopy", "-i", str(image), str(local), "::" + path)
    drive = tmp_path / "drive.img"
    image_to_drive(image, drive)

    output = run_program(tmp_path, drive, LIST_TREE)
    expected = [f"{path} {len(data)} {sum(data) & 0xffff}" for path, data in sorted(HOST_FILES.items())]
    lines = output.splitlines()
    assert sorted(lines[:-1]) == sorted(expected)
    assert lines[-1] == "imported from a long name"


WRITER = """
import os
os.mkdir('/data')
os.mkdir('/data/A directory with a long name')
with open('/data/A directory with a long name/Notes about the board.txt', 'w') as f:
    f.write('first line\\n')
with open('/data/A directory with a long name/Notes about the board.txt', 'a') as f:
    f.write('second line\\n')
with open('/data/big.bin', 'wb') as f:
    for i in range(40):
        f.write(bytes([i]) * 1000)
with open('/data/old name.txt', 'w') as f:
    f.write('renamed')
os.rename('/data/old name.txt', '/data/new name.txt')
with open('/gone.txt', 'w') as f:
    f.write('removed again')
os.remove('/gone.txt')
with open('/code.py', 'w') as f:
    f.write('print("rewritten")\\n')
with open('/data/patched.bin', 'wb') as f:
    f.write(b'0123456789')
with open('/data/patched.bin', 'r+b') as f:
    f.seek(4)
    f.write(b'xy')
print('done')
"""

WRITTEN = {
    "/data/A directory with a long name/Notes about the board.txt": b"first line\nsecond line\n",
    "/data/big.bin": b"".join(bytes([i]) * 1000 for i in range(40)),
    "/data/new name.txt": b"renamed",
    "/code.py": b'print("rewritten")\n',
    "/data/patched.bin": b"0123xy6789",
}


def check_written(image, before):
    fsck_clean(image)
    files = tree_by_mtools(image)
    expected = dict(before)
    expected.update(WRITTEN)
    assert files == expected


def test_python_writes_are_what_mtools_sees_on_a_fresh_drive(tmp_path):
    drive = tmp_path / "drive.img"
    assert run_program(tmp_path, drive, "print('made')\n") == "made\n"
    image = tmp_path / "volume.img"
    drive_to_image(drive, image)
    fsck_clean(image)
    before = tree_by_mtools(image)
    assert before["/code.py"] == b'print("Hello World!")\n'

    assert run_program(tmp_path, drive, WRITER) == "done\n"
    drive_to_image(drive, image)
    check_written(image, before)


def test_python_writes_are_what_mtools_sees_on_a_host_made_fat32_volume(tmp_path):
    image = tmp_path / "volume.img"
    with open(image, "wb") as f:
        f.truncate(40 * 1024 * 1024)
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "1", str(image)], check=True, capture_output=True)
    payload = tmp_path / "payload"
    payload.write_bytes(b"kept\n")
    mtools("mcopy", "-i", str(image), str(payload), "::/Kept by the host.txt")
    drive = tmp_path / "drive.img"
    image_to_drive(image, drive)

    assert run_program(tmp_path, drive, WRITER) == "done\n"
    drive_to_image(drive, image)
    check_written(image, {"/Kept by the host.txt": b"kept\n"})
