"""The board's drive from the host computer's side: `ferrule drive` over the
simulated USB link (--usb) and on the drive file of a stopped board."""
import os
import pathlib
import socket
import struct
import subprocess
import time

import pytest

from conftest import FERRULE, WAIT

FRESH_ROOT = [".fseventsd/", ".metadata_never_index", ".Trashes", ".Trash-1000", "sd/", "settings.toml",
              "code.py", "lib/"]
# A board that has started has also written the output of its boot.
BOOTED_ROOT = FRESH_ROOT + ["boot_out.txt"]


def drive_tool(*args, timeout=WAIT):
    return subprocess.run([FERRULE, "drive", *args], capture_output=True, timeout=timeout)


def names(listing):
    return [line.split(None, 1)[1] for line in listing.decode().splitlines()]


def wait_until_served(sock, timeout=WAIT):
    """Waits for the board to serve its drive: the socket exists at once, the
    drive once the firmware has made and mounted it."""
    deadline = time.monotonic() + timeout
    while not sock.exists():
        assert time.monotonic() < deadline, f"{sock} never appeared"
        time.sleep(0.05)
    result = drive_tool("--usb", str(sock), "ls")
    assert result.returncode == 0, result.stderr


@pytest.fixture
def usb_board(start_board, tmp_path):
    """A board with its drive in tmp_path and its USB link on a socket there."""
    drive, sock = tmp_path / "drive.img", tmp_path / "usb.sock"
    board = start_board("--drive", str(drive), "--usb", str(sock))
    wait_until_served(sock)
    board.drive, board.sock = drive, sock
    return board


def check_round_trip(where, tmp_path):
    """put / cat / get / mkdir / ls / rm through one way of reaching the drive."""
    local = tmp_path / "blink.py"
    content = bytes(range(256)) * 40 + b"print('blink')\n"  # several clusters, every byte value
    local.write_bytes(content)

    assert drive_tool(*where, "put", str(local)).returncode == 0
    assert drive_tool(*where, "cat", "/blink.py").stdout == content
    fetched = tmp_path / "fetched.py"
    result = drive_tool(*where, "get", "blink.py", str(fetched))
    assert result.returncode == 0, result.stderr
    assert fetched.read_bytes() == content

    assert drive_tool(*where, "mkdir", "/lib/tools").returncode == 0
    assert drive_tool(*where, "put", str(local), "/lib/tools").returncode == 0  # into the directory
    assert names(drive_tool(*where, "ls", "/lib/tools").stdout) == ["blink.py"]
    assert "tools/" in names(drive_tool(*where, "ls", "lib").stdout)

    assert drive_tool(*where, "rm", "/blink.py").returncode == 0
    assert "blink.py" not in names(drive_tool(*where, "ls").stdout)
    missing = drive_tool(*where, "cat", "/blink.py")
    assert missing.returncode == 1
    assert b"/blink.py: no such file or directory" in missing.stderr
    not_empty = drive_tool(*where, "rm", "/lib/tools")
    assert not_empty.returncode == 1 and b"not allowed" in not_empty.stderr


def test_a_fresh_drive_lists_the_default_files(usb_board):
    result = drive_tool("--usb", str(usb_board.sock), "ls")
    assert result.returncode == 0, result.stderr
    assert names(result.stdout) == BOOTED_ROOT
    assert drive_tool("--usb", str(usb_board.sock), "cat", "code.py").stdout == b'print("Hello World!")\n'


def test_files_round_trip_over_usb(usb_board, tmp_path):
    check_round_trip(["--usb", str(usb_board.sock)], tmp_path)
    assert usb_board.alive()


def test_files_round_trip_on_the_drive_file_of_a_stopped_board(usb_board, tmp_path):
    # While the board runs, its drive file is not for others to write.
    busy = drive_tool("--drive", str(usb_board.drive), "ls")
    assert busy.returncode == 1 and b"in use" in busy.stderr
    usb_board.stop()
    check_round_trip(["--drive", str(usb_board.drive)], tmp_path)

    # A file larger than the drive is refused and leaves no cut-off copy.
    huge = tmp_path / "huge.bin"
    with open(huge, "wb") as out:
        out.truncate(64 * 1024 * 1024)
    full = drive_tool("--drive", str(usb_board.drive), "put", str(huge), timeout=60)
    assert full.returncode == 1 and b"/huge.bin: the drive is full" in full.stderr
    assert "huge.bin" not in names(drive_tool("--drive", str(usb_board.drive), "ls").stdout)


def test_changes_survive_between_the_two_ways(start_board, tmp_path):
    drive, sock = tmp_path / "drive.img", tmp_path / "usb.sock"
    board = start_board("--drive", str(drive), "--usb", str(sock))
    wait_until_served(sock)
    note = tmp_path / "note.txt"
    note.write_bytes(b"written over USB\n")
    assert drive_tool("--usb", str(sock), "put", str(note)).returncode == 0
    board.stop()
    assert drive_tool("--drive", str(drive), "cat", "note.txt").stdout == b"written over USB\n"
    note.write_bytes(b"written to the file\n")
    assert drive_tool("--drive", str(drive), "put", str(note), "/note2.txt").returncode == 0

    board = start_board("--drive", str(drive), "--usb", str(sock))
    wait_until_served(sock)
    listing = names(drive_tool("--usb", str(sock), "ls").stdout)
    assert "note.txt" in listing and "note2.txt" in listing
    assert drive_tool("--usb", str(sock), "cat", "note2.txt").stdout == b"written to the file\n"


def request(op, block=0, count=0, magic=0x42535546):
    return struct.pack("<IB3xII", magic, op, block, count)


@pytest.mark.parametrize("payload", [
    b"",                                        # connect and leave
    b"garbage!" * 2,                            # bad magic
    request(9),                                 # unknown operation
    request(2, 0, 129),                         # too many blocks at once
    request(2, 0xFFFFFFF0, 100),                # past the end
    request(3, 1, 4) + b"\0" * 700,             # a write whose data never completes
    request(2)[:7],                             # half a header
], ids=["empty", "magic", "op", "count", "range", "short-write", "half-header"])
def test_malformed_requests_leave_the_board_running(usb_board, payload):
    client = socket.socket(socket.AF_UNIX)
    client.connect(str(usb_board.sock))
    client.sendall(payload)
    client.shutdown(socket.SHUT_WR)
    client.settimeout(WAIT)
    answer = client.recv(64)
    client.close()
    if payload[:4] == request(1)[:4] and len(payload) == 16:
        assert struct.unpack("<i", answer[:4])[0] in (-5, -22)
    assert usb_board.alive()
    result = drive_tool("--usb", str(usb_board.sock), "ls")
    assert result.returncode == 0, result.stderr
    assert names(result.stdout) == BOOTED_ROOT


def test_bad_command_lines_exit_with_status_2():
    for args in ([], ["bogus"], ["cat"], ["ls", "a", "b"], ["--usb"], ["--frob", "ls"]):
        result = drive_tool(*args)
        assert result.returncode == 2, args
        assert result.stderr.startswith(b"ferrule drive: "), args


def test_errors_exit_with_status_1(tmp_path):
    unreachable = drive_tool("--usb", str(tmp_path / "nobody.sock"), "ls")
    assert unreachable.returncode == 1 and b"cannot reach the board" in unreachable.stderr
    no_file = drive_tool("--drive", str(tmp_path / "none.img"), "ls")
    assert no_file.returncode == 1 and b"no drive file" in no_file.stderr


def test_watch_mirrors_a_folder_until_interrupted(usb_board, tmp_path):
    folder = tmp_path / "project"
    (folder / "lib").mkdir(parents=True)
    (folder / "code.py").write_bytes(b"print('first')\n")
    (folder / "lib" / "helper.py").write_bytes(b"X = 1\n")
    (folder / ".hidden").write_bytes(b"left out\n")
    watcher = subprocess.Popen([FERRULE, "drive", "--usb", str(usb_board.sock), "watch", str(folder)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        sock = ["--usb", str(usb_board.sock)]

        def wait_for_content(path, content):
            deadline = time.monotonic() + WAIT
            while drive_tool(*sock, "cat", path).stdout != content:
                assert watcher.poll() is None, watcher.stderr.read()
                assert time.monotonic() < deadline, f"{path} never became {content!r}"
                time.sleep(0.1)

        wait_for_content("/code.py", b"print('first')\n")
        wait_for_content("/lib/helper.py", b"X = 1\n")
        assert ".hidden" not in names(drive_tool(*sock, "ls").stdout)
        (folder / "code.py").write_bytes(b"print('second, and longer')\n")
        wait_for_content("/code.py", b"print('second, and longer')\n")
    finally:
        watcher.send_signal(2)
        status = watcher.wait(timeout=WAIT)
        watcher.stdout.close()
        watcher.stderr.close()
    assert status == 0
