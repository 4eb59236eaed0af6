"""The host program: options, the RTOS log, and leaving the simulator."""
import os
import re
import signal
import stat
import termios
import time

import pexpect
import pytest

from conftest import FERRULE, WAIT, run_ferrule


def test_help_lists_the_options():
    run = run_ferrule("--help")
    assert run.returncode == 0
    usage = run.stdout.decode()
    for option in ("--console tty|stdio|pty", "--data pty", "--log FILE", "--pin-log FILE",
                   "--device-id HEX", "--help"):
        assert option in usage
    assert run.stderr == b""


@pytest.mark.parametrize("args, complaint", [
    (["--bogus"], "unknown option '--bogus'"),
    (["stray"], "unknown option 'stray'"),
    (["--console", "serial"], "bad value 'serial' for --console"),
    (["--console"], "--console needs a value"),
    (["--device-id", "xyz"], "bad value 'xyz' for --device-id"),
])
def test_bad_command_lines_exit_with_status_2(args, complaint):
    run = run_ferrule(*args)
    assert run.returncode == 2
    assert complaint in run.stderr.decode()
    assert run.stdout == b""


def test_pty_paths_come_first_and_the_log_stays_off_the_console(start_board):
    board = start_board("--data", "pty")
    for path in (board.console_path, board.data_path):
        assert stat.S_ISCHR(os.stat(path).st_mode)
    assert board.console_path != board.data_path
    log = board.log().decode()
    assert f"console on {board.console_path}" in log
    assert f"data on {board.data_path}" in log
    assert board.alive()
    assert board.stop() == -signal.SIGTERM


@pytest.mark.parametrize("signo", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
def test_ending_signals_stop_the_board(board, signo):
    assert board.stop(signo) == -signo


def test_piped_console_ends_after_end_of_input():
    run = run_ferrule("--console", "stdio", input=b"", timeout=WAIT)
    assert run.returncode == 0


def spawn_in_shell():
    """The simulator in tty mode under a shell that shows the terminal
    settings before and after it."""
    script = f'ulimit -c 0; stty -a; echo "BEGIN $$"; {FERRULE}; echo "STATUS=$?"; stty -a'
    shell = pexpect.spawn("/bin/sh", ["-c", script], timeout=WAIT)
    shell.expect(rb"BEGIN (\d+)\r\n")
    before = shell.before
    shell_pid = int(shell.match.group(1))
    return shell, before, shell_pid


def child_of(pid):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                return int(entry)
    return None


def wait_for_raw_mode(shell):
    deadline = time.monotonic() + WAIT
    while termios.tcgetattr(shell.child_fd)[3] & termios.ICANON:
        assert time.monotonic() < deadline, "the simulator never put the terminal in raw mode"
        time.sleep(0.02)


@pytest.mark.parametrize("how, status", [
    ("ctrl-]", 0),
    ("burst, ctrl-]", 0),  # Ctrl-] is seen even behind more input than the board takes
    ("SIGTERM", 128 + 15),
    ("SIGHUP", 128 + 1),
    ("SIGSEGV", 128 + 11),  # a crash
    ("SIGABRT", 128 + 6),
])
def test_leaving_restores_the_terminal(how, status):
    shell, before, shell_pid = spawn_in_shell()
    try:
        wait_for_raw_mode(shell)
        if how.endswith("ctrl-]"):
            shell.send((b"x" * 2000 if how.startswith("burst") else b"") + b"\x1d")
        else:
            pid = child_of(shell_pid)
            assert pid is not None
            os.kill(pid, getattr(signal, how))
        shell.expect(rb"STATUS=(\d+)\r\n")
        assert int(shell.match.group(1)) == status
        shell.expect(pexpect.EOF)
        after = shell.before
        # Settings, not the window size, which a shell may report differently.
        strip = lambda text: re.sub(rb"rows \d+; columns \d+;", b"", text).strip()
        assert strip(after) == strip(before)
    finally:
        shell.close(force=True)


def test_ctrl_bracket_is_data_on_a_pty_console(board):
    board.send(b"\x1d")
    time.sleep(0.5)
    assert board.alive()
