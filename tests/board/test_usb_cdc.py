"""usb_cdc on the board: boot.py chooses the channels, code.py writes to
the data channel and switches console output off and on."""
import os
import select
import time

from conftest import needs_firmware
from cycle_helpers import PRESS_ANY_KEY, put, until, usb_board

pytestmark = needs_firmware


def read_data(board, count, timeout=10):
    fd = os.open(board.data_path, os.O_RDWR | os.O_NOCTTY)
    try:
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.2)[0]:
                data += os.read(fd, count - len(data))
        return data
    finally:
        os.close(fd)


def test_channels_chosen_in_boot_py_and_console_switched_off(start_board, tmp_path):
    board = usb_board(start_board, tmp_path)
    until(board, PRESS_ANY_KEY)
    put(board, "boot.py", "import usb_cdc\nusb_cdc.enable(console=True, data=True)\n")
    put(board, "code.py", "import usb_cdc, time\nprint(usb_cdc.data is not None, usb_cdc.console.connected)\n"
                          "time.sleep(0.5)\nusb_cdc.data.write(b'to data\\r\\n')\n"
                          "usb_cdc.disable()\nprint('hidden')\nusb_cdc.enable()\nprint('shown')\n")
    until(board, PRESS_ANY_KEY)
    board.stop()
    board = usb_board(start_board, tmp_path, "--data", "pty")
    assert read_data(board, 9) == b"to data\r\n"
    out = until(board, PRESS_ANY_KEY)
    assert b"True True\r\n" in out and b"shown\r\n" in out and b"hidden" not in out
