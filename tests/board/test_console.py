"""The console as the user sees it: banner, echo, every byte value."""
import pytest

from conftest import BANNER, LINE_CLEAR, needs_firmware, run_ferrule

pytestmark = needs_firmware


def test_banner_follows_a_line_clear(board):
    board.read_until(LINE_CLEAR)
    board.read_until(BANNER)


def test_every_byte_value_passes_both_ways(board):
    board.read_until(BANNER)
    board.read_until(b"\n")
    every_byte = bytes(range(256))
    for start in range(0, len(every_byte), 32):
        chunk = every_byte[start:start + 32]
        board.send(chunk)
        assert board.read_exactly(len(chunk)) == chunk


def test_typed_bytes_echo_after_a_burst(board):
    board.read_until(BANNER)
    board.read_until(b"\n")
    burst = b"0123456789abcdef" * 256  # far more than the device FIFO
    board.send(burst)
    assert board.read_exactly(len(burst)) == burst


def test_piped_console_shows_the_banner_and_ends_after_input():
    run = run_ferrule("--console", "stdio", input=b"hello")
    assert run.returncode == 0
    assert BANNER in run.stdout
    assert b"hello" in run.stdout.split(BANNER, 1)[1]
